/*
 * Serves one HTTP/1.1 connection in a cycle: wait for the first byte, read and judge the head,
 * read the body, hand an Exchange to the dispatcher, then write the answer and either read the
 * next request or drain and close. While it waits or reads a head, the session is listed in
 * ReclaimableConnections, so the cap can evict it. While a handler runs, a watching read notices a
 * departed client and runs the gone callbacks. The post_* methods let handlers on other threads
 * append a whole answer, a streamed head, chunks and an end to one queue, which is written one
 * item at a time. The flags closed_, gone_, watching_ and after_watch_ make sure a new read starts
 * only once the watching read has returned.
 */
#include "net/session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/chunk_encode.hpp>

#include "net/exchange.hpp"

namespace quillon::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using beast::error_code;

namespace {

// Size of each read that waits for a request to begin or watches during a handler; anything beyond
// it stays in the socket for the next read.
constexpr std::size_t kWatchReadBytes = 4096;

// A whole answer's body: its own text moved in, or pieces shared with a cache,
// written as they stand either way.
struct SharedTextBody {
  // serialise_whole sets either text or pieces, but size() and writer handle both, text first.
  struct value_type {
    std::shared_ptr<const std::string> text;
    TextPieces pieces;
  };

  // Content-Length comes from here through prepare_payload; for example, no text and pieces of 3
  // and 5 bytes give 8.
  static std::uint64_t size(const value_type& body) {
    std::uint64_t size = body.text ? body.text->size() : 0;
    for (const auto& piece : body.pieces) size += piece->size();
    return size;
  }

  // Up to a write call's worth of pieces at a time.
  struct Buffers {
    using value_type = asio::const_buffer;
    using const_iterator = const asio::const_buffer*;
    // At most 64 buffers per get() call; a longer list of pieces takes further calls.
    std::array<asio::const_buffer, 64> items;
    std::size_t count = 0;
    const_iterator begin() const { return items.data(); }
    const_iterator end() const { return items.data() + count; }
  };

  class writer {
   public:
    using const_buffers_type = Buffers;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(error_code& ec) { ec = {}; }
    // The first call adds the text if it is non-empty, then fills the remaining slots with
    // non-empty pieces. For example, text plus 70 pieces gives the text and 63 pieces with "more"
    // true, then 7 pieces with "more" false.
    boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
      ec = {};
      Buffers buffers;
      if (!text_done_) {
        text_done_ = true;
        if (body_.text && !body_.text->empty()) {
          buffers.items[buffers.count++] = asio::const_buffer(body_.text->data(), body_.text->size());
        }
      }
      while (next_ < body_.pieces.size() && buffers.count < buffers.items.size()) {
        const auto& piece = *body_.pieces[next_++];
        if (!piece.empty()) buffers.items[buffers.count++] = asio::const_buffer(piece.data(), piece.size());
      }
      // Empty text and no non-empty pieces left yield none, which ends the body; a zero-length
      // body ends on the first call.
      if (buffers.count == 0) return boost::none;
      return {{buffers, next_ < body_.pieces.size()}};
    }

   private:
    // A reference only: the message that owns the body must outlive the writer, and Pending keeps
    // that message alive until its write completes.
    const value_type& body_;
    bool text_done_ = false;
    std::size_t next_ = 0;
  };
};

// A streamed head and the serializer that writes it, kept together at a fixed address.
struct StreamHead {
  // The serializer refers to message, so both sit in one heap object that make_shared never moves.
  http::response<http::empty_body> message;
  std::optional<http::response_serializer<http::empty_body>> serializer;
};

// Splits the target at the first '?': "/a?b=1" gives path "/a" and query "b=1"; with no '?',
// substr(0, npos) keeps the whole target and query stays empty. The body is moved out of the
// parsed message.
Request to_request(http::request<http::string_body>&& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = std::move(message.body());
  return request;
}

// The head as the access policy judges it, before any of the body is read.
Request head_of(const http::request<http::string_body>& message) {
  Request head;
  head.method = std::string(message.method_string());
  head.target = std::string(message.target());
  // Only the path is split off; query and body stay empty in this head.
  head.path = head.target.substr(0, head.target.find('?'));
  for (const auto& field : message) {
    head.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return head;
}

// Copies method and headers only, so current_ keeps no target, path or body while a handler runs.
Request head_of(const Request& request) {
  Request head;
  head.method = request.method;
  head.headers = request.headers;
  return head;
}

}  // namespace

// Tokens start at 1 and only rise, so 0 is free to mean "not listed" in Session::reclaim_token_.
// Each map is ordered by token, so begin() is the entry added longest ago.
std::uint64_t ReclaimableConnections::add(std::weak_ptr<Session> session, Stage stage) {
  std::lock_guard lock(mutex_);
  (stage == Stage::reading_head ? reading_head_ : idle_).emplace(next_, std::move(session));
  return next_++;
}

void ReclaimableConnections::remove(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  reading_head_.erase(token);
  idle_.erase(token);
}

// Empties reading_head_ before looking at idle_, dropping sessions that no longer exist as it
// goes; returns nullptr when both lists are exhausted.
std::shared_ptr<Session> ReclaimableConnections::take_first() {
  std::lock_guard lock(mutex_);
  for (auto* waiting : {&reading_head_, &idle_}) {
    while (!waiting->empty()) {
      auto session = waiting->begin()->second.lock();
      waiting->erase(waiting->begin());
      if (session) return session;
    }
  }
  return nullptr;
}

Session::Session(asio::ip::tcp::socket socket, const Limits& limits, const AccessPolicy& policy,
                 const Dispatch& dispatch, std::shared_ptr<std::atomic<std::size_t>> open_count,
                 std::shared_ptr<ReclaimableConnections> reclaimable)
    : stream_(std::move(socket)),
      limits_(limits),
      policy_(policy),
      dispatch_(dispatch),
      open_count_(std::move(open_count)),
      reclaimable_(std::move(reclaimable)) {}

// Unlists the session if it is still listed and releases its place in the shared open count.
Session::~Session() {
  if (reclaim_token_ != 0) reclaimable_->remove(reclaim_token_);
  --*open_count_;
}

// Checked again on the strand: by then the session may have unlisted itself to read a request, and
// then it is left open.
void Session::post_evict() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    if (self->reclaim_token_ != 0) self->close();
  });
}

// dispatch runs do_read inline when the caller is already on the connection's executor.
void Session::start() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->do_read(); });
}

// Nothing of the peer's is read before the answer goes out; what it sends is
// drained and dropped after.
void Session::refuse_peer() {
  // keep_alive_ false makes finish_exchange drain and close once the 403 is written.
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    self->keep_alive_ = false;
    self->answer_directly(error_response(403, "Only the user who runs this service may call it."));
  });
}

// The old listing is always removed first, so a session is in at most one list; nullopt only
// unlists.
void Session::set_reclaimable(std::optional<ReclaimableConnections::Stage> stage) {
  if (reclaim_token_ != 0) reclaimable_->remove(std::exchange(reclaim_token_, 0));
  if (stage) reclaim_token_ = reclaimable_->add(weak_from_this(), *stage);
}

// ---- reading -------------------------------------------------------------

// With nothing of the next request buffered, the connection is idle: it waits
// for the first byte where the cap can reclaim it. From that byte on, the head
// must arrive whole within the head time-out, and the cap can still reclaim it.
void Session::do_read() {
  if (closed_) return;
  // Buffered bytes, whether pipelined or kept by the watching read, mean the next request has
  // already begun, so the idle wait is skipped.
  if (buffer_.size() > 0) return read_header();
  stream_.expires_after(limits_.read_timeout);
  set_reclaimable(ReclaimableConnections::Stage::idle);
  // The bytes read here go straight into buffer_, so they become the start of the head that
  // read_header parses.
  stream_.async_read_some(buffer_.prepare(kWatchReadBytes), [self = shared_from_this()](error_code ec, std::size_t n) {
    // Unlisted whatever the outcome; end of stream or a time-out reaches on_parse_error, which
    // only closes.
    self->set_reclaimable(std::nullopt);
    if (ec) return self->on_parse_error(ec);
    self->buffer_.commit(n);
    self->read_header();
  });
}

void Session::read_header() {
  stream_.expires_after(limits_.head_timeout);
  set_reclaimable(ReclaimableConnections::Stage::reading_head);
  // A fresh parser for each request; emplace discards the previous request's state.
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(limits_.max_header_bytes));
  // The path is known only once the head is in; the head's own check uses the
  // largest bound, and on_header narrows it to the path's.
  parser_->body_limit(limits_.largest_body_limit());
  http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
    self->set_reclaimable(std::nullopt);
    self->on_header(ec);
  });
}

void Session::on_header(error_code ec) {
  if (ec) return on_parse_error(ec);
  // Deferred so that it can run now or after a 100 Continue has been written.
  auto read_body = [self = shared_from_this()] {
    http::async_read(self->stream_, self->buffer_, *self->parser_,
                     [self](error_code ec, std::size_t) { self->on_read(ec); });
  };
  const auto& head = parser_->get();
  // Everything that can refuse the call is decided here, on the head: a refused
  // body is never read.
  current_ = head_of(head);
  // The body gets read_timeout, replacing the head time-out.
  stream_.expires_after(limits_.read_timeout);
  // The policy is told whether a body still follows the head.
  if (auto refusal = policy_.refusal(current_, !parser_->is_done())) {
    keep_alive_ = false;
    return answer_directly(std::move(*refusal));
  }
  std::string_view target(head.target().data(), head.target().size());
  // The limit depends on the path without its query: "/upload?x=1" is judged as "/upload".
  const std::size_t body_limit = limits_.body_limit_for(target.substr(0, target.find('?')));
  // A declared length over the limit is refused before any body byte is read; a body without a
  // length is held to body_limit by the parser as it reads.
  if (auto length = parser_->content_length(); length && *length > body_limit) {
    return on_parse_error(http::error::body_limit);
  }
  parser_->body_limit(body_limit);
  // 100 Continue goes out only when the client asked for it and a body is still to come; reply is
  // captured so it lives until its write completes.
  if (iequals(std::string_view(head[http::field::expect]), "100-continue") && !parser_->is_done()) {
    auto reply = std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
    http::async_write(stream_, *reply, [self = shared_from_this(), reply, read_body](error_code ec, std::size_t) {
      if (ec) return self->close();
      read_body();
    });
    return;
  }
  read_body();
}

// Connection-level ends (peer left, time-out, cancelled read) close without writing any answer.
void Session::on_parse_error(error_code ec) {
  if (ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
      ec == asio::error::eof || ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
    return close();
  }
  unsigned status = 400;
  std::string_view detail = "The request could not be parsed as HTTP/1.1.";
  if (ec == http::error::body_limit) {
    status = 413;
    detail = "The request body is larger than this service accepts.";
  } else if (ec == http::error::header_limit) {
    status = 431;
    detail = "The request header is larger than this service accepts.";
  }
  // The head's fields are reused when the head was parsed, so the error answer gets CORS headers;
  // otherwise current_ stays empty.
  current_ = {};
  if (parser_ && parser_->is_header_done()) {
    for (const auto& field : parser_->get()) {
      current_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
  }
  keep_alive_ = false;
  answer_directly(error_response(status, detail));
}

void Session::dispatch_request(Request request) {
  // Set before dispatch so that post_on_gone keeps callbacks registered by the handler.
  exchange_active_ = true;
  auto exchange = std::make_shared<Exchange>(shared_from_this(), std::move(request));
  // A handler may run for long (an outgoing call); only writes are timed from here.
  stream_.expires_never();
  // The watch starts before the handler runs, so a client that leaves during it is noticed.
  start_watch();
  dispatch_(std::move(exchange));
}

void Session::on_read(error_code ec) {
  if (ec) return on_parse_error(ec);
  // Only ever turned off here: a request that asks to close, as the parser judges it, ends
  // keep-alive for the rest of the connection.
  keep_alive_ = keep_alive_ && parser_->keep_alive();
  Request request = to_request(parser_->release());
  current_ = head_of(request);
  // Preflight requests are answered by the policy and never reach the dispatcher.
  if (policy_.is_preflight(request)) return answer_directly(policy_.preflight(request));
  dispatch_request(std::move(request));
}

void Session::answer_directly(Response response) {
  // Marks an exchange as active, as dispatch_request does, so that writing this answer ends it the
  // same way.
  exchange_active_ = true;
  enqueue({Pending::Kind::whole, {}, {}, serialise_whole(response)});
}

// ---- noticing that the client left ----------------------------------------

// While a handler runs, a read stays pending so that a closed connection is seen at
// once. Bytes of a pipelined next request land in the parse buffer and are kept.
void Session::start_watch() {
  // No watch once closed or gone, or once buffered bytes reach max_pipelined_bytes, so a client
  // that pipelines heavily is not read further until its requests are served.
  if (closed_ || gone_ || buffer_.size() >= limits_.max_pipelined_bytes) return;
  watching_ = true;
  stream_.socket().async_read_some(
      buffer_.prepare(kWatchReadBytes),
      [self = shared_from_this()](error_code ec, std::size_t bytes) { self->on_watch(ec, bytes); });
}

void Session::on_watch(error_code ec, std::size_t bytes) {
  watching_ = false;
  // Bytes are committed even on the paths below, so a pipelined head read here is never lost.
  if (!ec) buffer_.commit(bytes);
  // finish_exchange or drain_and_close cancelled this read to take over; the expected
  // operation_aborted resumes as asked, and any other error closes.
  if (after_watch_ != AfterWatch::nothing) {
    auto next = std::exchange(after_watch_, AfterWatch::nothing);
    if (ec && ec != asio::error::operation_aborted) return close();
    return next == AfterWatch::resume ? do_read() : drain_some();
  }
  if (ec == asio::error::operation_aborted || closed_) return;
  // Any other error, such as end of stream or a reset, means the client left.
  if (ec) return mark_gone();
  // Re-armed only while an exchange is still active.
  if (exchange_active_) start_watch();
}

void Session::mark_gone() {
  // exchange makes sure the callbacks run at most once.
  if (gone_.exchange(true)) return;
  keep_alive_ = false;
  // The callbacks run from a local list, and the member is left empty.
  auto callbacks = std::move(gone_callbacks_);
  gone_callbacks_.clear();
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (...) {
      // A handler's notification must not take the connection down.
    }
  }
}

asio::io_context& Session::context() {
  return static_cast<asio::io_context&>(asio::query(stream_.get_executor(), asio::execution::context));
}

// Runs the callback at once if the client has already left, keeps it while an exchange is active,
// and otherwise drops it.
void Session::post_on_gone(std::function<void()> callback) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), callback = std::move(callback)]() mutable {
    if (self->gone_) {
      callback();
    } else if (self->exchange_active_) {
      self->gone_callbacks_.push_back(std::move(callback));
    }
  });
}

// ---- writing ----------------------------------------------------------------

std::shared_ptr<void> Session::serialise_whole(Response& response) {
  // Built on the heap; the Pending entry's shared_ptr<void> keeps it alive through the
  // asynchronous write.
  auto message = std::make_shared<http::response<SharedTextBody>>();
  message->version(11);
  message->result(response.status);
  if (!response.content_type.empty()) message->set(http::field::content_type, response.content_type);
  for (auto& [name, value] : response.headers) message->insert(name, value);
  HeaderList cors;
  // CORS headers are computed from current_, the head of the request being answered.
  policy_.add_cors_headers(current_, cors);
  for (auto& [name, value] : cors) message->insert(name, value);
  message->keep_alive(keep_alive_);
  // Pieces are used when there are any; otherwise the body text is moved into a shared string.
  if (response.pieces.empty()) {
    message->body().text = std::make_shared<const std::string>(std::move(response.body));
  } else {
    message->body().pieces = std::move(response.pieces);
  }
  // Sets Content-Length from SharedTextBody::size.
  message->prepare_payload();
  return message;
}

std::shared_ptr<void> Session::serialise_head(Response& response) {
  auto head = std::make_shared<StreamHead>();
  head->message.version(11);
  head->message.result(response.status);
  if (!response.content_type.empty()) head->message.set(http::field::content_type, response.content_type);
  for (auto& [name, value] : response.headers) head->message.insert(name, value);
  HeaderList cors;
  policy_.add_cors_headers(current_, cors);
  for (auto& [name, value] : cors) head->message.insert(name, value);
  head->message.keep_alive(keep_alive_);
  // Chunked must be set before the serializer is created over the finished message.
  head->message.chunked(true);
  head->serializer.emplace(head->message);
  return head;
}

// On the connection's own strand (a route answered on its I/O thread) this
// writes at once; from any other thread it hops over.
void Session::post_respond(Response response) {
  // dispatch, unlike the post of the stream calls, writes inline when already on the strand.
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), response = std::move(response)]() mutable {
    self->enqueue({Pending::Kind::whole, {}, {}, self->serialise_whole(response)});
  });
}

void Session::post_start_stream(Response head) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), head = std::move(head)]() mutable {
    self->enqueue({Pending::Kind::head, {}, {}, self->serialise_head(head)});
  });
}

void Session::post_chunk(std::string data, std::function<void(bool)> written) {
  asio::post(stream_.get_executor(),
             [self = shared_from_this(), data = std::move(data), written = std::move(written)]() mutable {
               // An empty chunk would read as the end of the body.
               if (data.empty()) {
                 // Nothing is written; the callback hears success if the connection is still
                 // usable.
                 if (written) written(!self->gone_ && !self->closed_);
                 return;
               }
               self->enqueue({Pending::Kind::chunk, std::move(data), std::move(written), nullptr});
             });
}

void Session::post_end_stream() {
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->enqueue({Pending::Kind::last, {}, {}, nullptr});
  });
}

void Session::post_abort() {
  // With exchange_active_ false, callbacks posted later through post_on_gone are dropped unless
  // the client is already marked gone.
  asio::post(stream_.get_executor(), [self = shared_from_this()] {
    self->keep_alive_ = false;
    self->exchange_active_ = false;
    self->close();
  });
}

void Session::enqueue(Pending pending) {
  queue_.push_back(std::move(pending));
  write_next();
}

void Session::write_next() {
  // Only one write is in flight; each completion calls back here for the next item.
  if (writing_ || queue_.empty()) return;
  Pending& next = queue_.front();
  // Each queued item is settled with false, and a whole answer or last chunk still ends its
  // exchange.
  if (closed_) {
    // Nothing can go out any more; settle what was asked.
    Pending done = std::move(next);
    queue_.pop_front();
    if (done.written) done.written(false);
    if (done.kind == Pending::Kind::whole || done.kind == Pending::Kind::last) finish_exchange();
    return write_next();
  }
  writing_ = true;
  // Each write gets its own write_timeout.
  stream_.expires_after(limits_.write_timeout);
  auto on_done = [self = shared_from_this()](error_code ec, std::size_t) { self->on_written(ec); };
  switch (next.kind) {
    case Pending::Kind::whole:
      // The cast matches the type that serialise_whole or serialise_head stored for this kind.
      http::async_write(stream_, *std::static_pointer_cast<http::response<SharedTextBody>>(next.message),
                        std::move(on_done));
      break;
    case Pending::Kind::head:
      http::async_write_header(stream_, *std::static_pointer_cast<StreamHead>(next.message)->serializer,
                               std::move(on_done));
      break;
    case Pending::Kind::chunk:
      // next.data stays at the front of queue_ until on_written, so the buffer remains valid.
      asio::async_write(stream_, http::make_chunk(asio::buffer(next.data)), std::move(on_done));
      break;
    case Pending::Kind::last: asio::async_write(stream_, http::make_chunk_last(), std::move(on_done)); break;
  }
}

// The front item is the one just written; a failed write marks the client gone and closes before
// its callback hears false.
void Session::on_written(error_code ec) {
  writing_ = false;
  Pending done = std::move(queue_.front());
  queue_.pop_front();
  if (ec) {
    mark_gone();
    close();
  }
  if (done.written) done.written(!ec);
  // A whole answer or last chunk ends the exchange; later items are written only once
  // finish_exchange leads back here.
  if (done.kind == Pending::Kind::whole || done.kind == Pending::Kind::last) {
    finish_exchange();
    return;
  }
  write_next();
}

void Session::finish_exchange() {
  exchange_active_ = false;
  // The answer is out, so gone notifications no longer apply.
  gone_callbacks_.clear();
  if (closed_) return;
  // Not keep-alive, or the client left: no next request is read.
  if (!keep_alive_ || gone_) return drain_and_close();
  if (watching_) {
    // The next read may start only once the watching read has given up.
    after_watch_ = AfterWatch::resume;
    error_code ignored;
    // Cancelling makes on_watch run with operation_aborted, and it then calls do_read.
    stream_.socket().cancel(ignored);
    return;
  }
  do_read();
}

void Session::close() {
  // Idempotent; pending operations complete with operation_aborted.
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

// After a last answer, the client may still be sending (a refused large body).
// Closing with unread data would reset the connection before it reads the answer.
void Session::drain_and_close() {
  error_code ignored;
  // Sends FIN so the client sees the end of the answer while this side keeps reading.
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  if (gone_) return close();
  // Draining is given at most two seconds before the read times out and closes.
  stream_.expires_after(std::chrono::seconds(2));
  if (watching_) {
    after_watch_ = AfterWatch::drain;
    stream_.socket().cancel(ignored);
    return;
  }
  drain_some();
}

void Session::drain_some() {
  // Allocated lazily, only on connections that drain; the bytes read into it are discarded.
  if (!scratch_) scratch_ = std::make_unique<std::array<char, 16384>>();
  // Reads until any error, such as end of stream or the two-second time-out, then closes.
  stream_.async_read_some(asio::buffer(*scratch_), [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return self->close();
    self->drain_some();
  });
}

}  // namespace quillon::net
