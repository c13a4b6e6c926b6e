#include "api/proxy.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <boost/asio/steady_timer.hpp>

#include "api/download_stream.hpp"
#include "api/error.hpp"
#include "api/json_answer.hpp"
#include "api/json_input.hpp"
#include "api/log.hpp"
#include "api/proxy_history.hpp"
#include "api/send_lanes.hpp"
#include "quillon/memory.hpp"

namespace quillon::api {

namespace {

using outgoing::Json;
using CancelPtr = std::shared_ptr<outgoing::CancelFlag>;
using Clock = std::chrono::steady_clock;

constexpr const char* kSendPath = "/api/proxy/send";
constexpr const char* kDownloadPath = "/api/proxy/download";
constexpr const char* kTokenPath = "/api/auth/oauth2/token";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Ordered, so the headers object goes out in the user's order. A long body
// member is read apart from the rest.
Outcome<Json> parse_body(const net::Request& request) {
  auto body = parse_json_with_long_text(request.body, "body");
  if (body && !body->is_object()) return std::unexpected(bad_request("The request body must be a JSON object."));
  return body;
}

net::Response failure_json(const outgoing::Error& error) {
  return net::error_response(static_cast<unsigned>(error.http_status), error.detail, error.title);
}

net::Response failure_text(unsigned status, std::string text) {
  net::Response response;
  response.status = status;
  response.content_type = kPlainText;
  response.body = std::move(text);
  return response;
}

// The received bytes of a body that is not text, when the answer holds them.
const std::string* bytes_of(const Json& answer) {
  auto it = answer.find("bodyBytes");
  return it != answer.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The ProxyResponse in its members' order, the body escaped a slice at a time
// through `out` (JsonAnswer or WholeAnswer). Bytes that are not text go out as
// their Base64, and as the text they read as when no other text stands in for
// them, both made from the bytes as they are written. Once the body is written
// the answer goes to `file`, before the answer's end goes out (whether or not
// the client could be written to), so the body is never copied.
template <class Out>
void write_answer(Json& answer, Out& out, const std::function<void(Json& answer)>& file) {
  const std::string* bytes = bytes_of(answer);
  bool written = true;
  out.out().begin_object();
  for (auto& [name, value] : answer.items()) {
    if (name == "bodyBytes") {
      out.out().key("bodyBase64");
      written = out.base64(*bytes);
    } else if (name == "body" && value.is_string()) {
      out.out().key(name);
      written = out.long_text(value.template get_ref<const std::string&>());
    } else if (name == "body" && bytes) {
      out.out().key(name);
      written = out.long_text(*bytes);
    } else {
      out.out().key(name);
      out.out().value(value);
    }
    if (!written || !out.flush_if_full()) {
      written = false;
      break;
    }
  }
  file(answer);
  if (!written) return;
  out.out().end_object();
  out.finish();
}

// An answer written whole and handed over in one respond: it never waits.
class WholeAnswer {
 public:
  explicit WholeAnswer(std::shared_ptr<net::Exchange> exchange) : exchange_(std::move(exchange)) {}
  JsonWriter& out() { return writer_; }
  bool long_text(std::string_view value) {
    return writer_.long_text(value, std::string::npos, [] { return true; });
  }
  bool base64(std::string_view bytes) {
    writer_.text(outgoing::base64_encode(bytes));
    return true;
  }
  bool flush_if_full() { return true; }
  void finish() { exchange_->respond(net::json_response(200, std::move(text_))); }

 private:
  std::shared_ptr<net::Exchange> exchange_;
  std::string text_;
  JsonWriter writer_{text_};
};

// Bodies up to this go out whole from the I/O thread; a larger answer goes
// out at the client's pace on a transfer thread, never held twice.
constexpr std::size_t kWholeAnswerBytes = 64 * 1024;

// What the body's text and Base64 come to, at least.
std::size_t shown_bytes(const Json& answer) {
  std::size_t shown = 0;
  auto text = answer.find("body");
  const bool has_text = text != answer.end() && text->is_string();
  if (has_text) shown += text->get_ref<const std::string&>().size();
  if (const std::string* bytes = bytes_of(answer))
    shown += (has_text ? 0 : bytes->size()) + (bytes->size() + 2) / 3 * 4;
  return shown;
}

// Writes an answer too large to go out whole at the client's pace, then frees
// it. Its long blocks would stay in the heap for the next call, and a burst of
// large answers leaves holes there too small for the next ones: they go back
// to the system once it is written.
template <class File>
void write_streamed(Json& answer, const std::shared_ptr<net::Exchange>& exchange, const CancelPtr& cancel,
                    const File& file) {
  const bool long_blocks = shown_bytes(answer) >= memory::kHugePagesFrom;
  {
    JsonAnswer out(exchange, cancel);
    write_answer(answer, out, file);
  }
  answer = nullptr;
  if (long_blocks) ::malloc_trim(0);
}

// The send's own time-out in milliseconds; 0: none (or one the send will refuse).
long timeout_of(const Json& request) {
  auto it = request.find("timeoutMs");
  if (it == request.end() || !it->is_number()) return 0;
  const double ms = it->get<double>();
  return ms > 0 ? static_cast<long>(std::min(ms, 2147483647.0)) : 0;
}

struct Started {
  std::chrono::system_clock::time_point wall;
  Clock::time_point steady;
};

// What a send that reached the wire answers and files; `write` writes the ProxyResponse.
template <class Write>
void settle(store::Store& store, const std::shared_ptr<net::Exchange>& exchange, Json& request,
            outgoing::Result<Json>& answer, const Started& start, Write write) {
  // An abandoned send files nothing, even one that completed as the client left.
  if (exchange->client_gone()) return;
  if (!answer && answer.error().cancelled()) return exchange->respond(failure_json(stopping()));
  // Only an exchange that was attempted belongs in the history.
  if (!answer && answer.error().nothing_sent) return exchange->respond(failure_json(answer.error()));
  if (!answer) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start.steady).count();
    // Written moments later; the history's reads wait for it.
    store.queue_history_entry(history_of_failure(request, answer.error(), elapsed, store::iso_timestamp(start.wall)));
    return exchange->respond(failure_json(answer.error()));
  }
  write(*answer, [&](Json& shown) { store.queue_history_entry(history_of_answer(request, shown)); });
}

// A send on the I/O thread it arrived on, through that thread's lane. It
// leaves the thread only to write an answer too large to go out whole.
struct SendHere {
  std::shared_ptr<net::Exchange> exchange;
  std::unique_ptr<Transfers::Admission> admission;
  CancelPtr cancel;
  outgoing::BudgetShare share;
  Json request;
  Started start;
  bool gone_out = false;  // left its wait for room; on the lane's thread

  SendHere(std::shared_ptr<net::Exchange> ex, std::unique_ptr<Transfers::Admission> admitted,
           outgoing::AnswerBudget* budget)
      : exchange(std::move(ex)), admission(std::move(admitted)), cancel(admission->flag()), share(budget) {}
};

void finish_here(store::Store& store, Transfers& transfers, const std::shared_ptr<SendHere>& send,
                 outgoing::Result<Json> answer) {
  send->cancel->clear_waker();
  // A send refused for the budget has just freed what it received: back to the system too.
  if (!answer && answer.error().detail == outgoing::kAnswerBudgetText) ::malloc_trim(0);
  settle(store, send->exchange, send->request, answer, send->start, [&](Json& json, const auto& file) {
    if (shown_bytes(json) <= kWholeAnswerBytes) {
      WholeAnswer out(send->exchange);
      return write_answer(json, out, file);
    }
    auto held = std::make_shared<Json>(std::move(json));
    transfers.hand_over(std::move(send->admission), [&store, send, held](const CancelPtr& flag) {
      write_streamed(*held, send->exchange, flag,
                     [&](Json& shown) { store.queue_history_entry(history_of_answer(send->request, shown)); });
    });
  });
}

void start_here(store::Store& store, Transfers& transfers, const outgoing::SendOptions& options,
                const std::shared_ptr<SendHere>& send) {
  const CancelPtr& cancel = send->cancel;
  send->start = {std::chrono::system_clock::now(), Clock::now()};
  auto& lanes = SendLanes::of(send->exchange->context());
  auto ticket = lanes.start(send->request, options, send->share, *cancel,
                            [&store, &transfers, send](outgoing::Result<Json> answer) {
                              finish_here(store, transfers, send, std::move(answer));
                            });
  if (!ticket) return send->exchange->respond(failure_json(ticket.error()));
  // A client gone, or the service stopping, drops the target's connection at once.
  cancel->set_waker([&lanes, ticket = *ticket] { lanes.abandon(ticket); });
  if (cancel->cancelled()) lanes.abandon(*ticket);
}

void send_here(store::Store& store, Transfers& transfers, const outgoing::SendOptions& options,
               const std::shared_ptr<net::Exchange>& exchange) {
  auto admission = transfers.admit_on_lane();
  if (!admission) return exchange->respond(failure_json(too_busy()));
  const CancelPtr cancel = admission->flag();
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(to_response(request.error()));

  auto send = std::make_shared<SendHere>(exchange, std::move(admission), options.answer_budget);
  send->request = std::move(*request);
  if (store.has_history_room()) return start_here(store, transfers, options, send);
  // While the history writer is behind, the send waits on the lane, holding
  // no thread, until the writer has room, but no longer than its time-out.
  auto& lanes = SendLanes::of(exchange->context());
  const long timeout_ms = timeout_of(send->request);
  auto timer = timeout_ms > 0 ? std::make_shared<boost::asio::steady_timer>(exchange->context(),
                                                                            std::chrono::milliseconds(timeout_ms))
                              : nullptr;
  auto parked = lanes.park([&store, &transfers, options, send, timer] {
    send->gone_out = true;
    if (timer) timer->cancel();
    send->cancel->clear_waker();
    if (send->cancel->cancelled()) return send->exchange->respond(failure_json(stopping()));
    start_here(store, transfers, options, send);
  });
  cancel->set_waker([&lanes, ticket = parked.ticket] { lanes.abandon(ticket); });
  if (cancel->cancelled()) return lanes.abandon(parked.ticket);
  if (timer) {
    // On the lane's thread, as the wait's end: whichever comes first answers.
    timer->async_wait([&store, &lanes, timer, ticket = parked.ticket, waiting = std::weak_ptr<SendHere>(send),
                       timeout_ms](const boost::system::error_code& ec) {
      const auto send = waiting.lock();
      if (ec || !send || send->gone_out) return;
      send->gone_out = true;
      send->cancel->clear_waker();
      lanes.abandon(ticket);
      if (send->exchange->client_gone()) return;
      send->exchange->respond(failure_json(no_history_room(timeout_ms, store.history_held())));
    });
  }
  store.when_history_room(std::move(parked.bell));
}

// The download's place among the calls is held as long as its stream.
void download_here(Transfers& transfers, const outgoing::SendOptions& options,
                   const std::shared_ptr<net::Exchange>& exchange) {
  std::shared_ptr<Transfers::Admission> admission = transfers.admit_download_on_lane();
  if (!admission) return exchange->respond(failure_text(503, too_busy().detail));
  const CancelPtr cancel = admission->flag();
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(failure_text(request.error().status, request.error().detail));

  // Taken in beside the thread that writes to the client, as it was with a thread of its own.
  auto& lanes = SendLanes::beside(exchange->context());
  auto stream = std::make_shared<LaneDownload>(exchange, lanes, std::move(admission));
  auto ticket = lanes.start_download(*request, options, stream->sink(), *cancel,
                                     [stream](const outgoing::Result<Json>& outcome) { stream->end(outcome); });
  if (!ticket) {
    const auto& error = ticket.error();
    return exchange->respond(failure_text(static_cast<unsigned>(error.http_status), error.detail));
  }
  stream->set_ticket(*ticket);
  cancel->set_waker([&lanes, ticket = *ticket] { lanes.abandon(ticket); });
  if (cancel->cancelled()) lanes.abandon(*ticket);
}

void token_here(Transfers& transfers, const outgoing::SendOptions& options,
                const std::shared_ptr<net::Exchange>& exchange) {
  std::shared_ptr<Transfers::Admission> admission = transfers.admit_on_lane();
  if (!admission) return exchange->respond(failure_json(too_busy()));
  const CancelPtr cancel = admission->flag();
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  auto request = parse_body(exchange->request());
  if (!request) return exchange->respond(to_response(request.error()));

  auto& lanes = SendLanes::of(exchange->context());
  auto ticket = lanes.start_token(*request, options, *cancel, [exchange, admission](outgoing::Result<Json> answer) {
    admission->flag()->clear_waker();
    if (exchange->client_gone()) return;
    if (!answer && answer.error().cancelled()) return exchange->respond(failure_json(stopping()));
    exchange->respond(answer ? net::json_response(200, dump(*answer)) : failure_json(answer.error()));
  });
  if (!ticket) return exchange->respond(failure_json(ticket.error()));
  cancel->set_waker([&lanes, ticket = *ticket] { lanes.abandon(ticket); });
  if (cancel->cancelled()) lanes.abandon(*ticket);
}

}  // namespace

std::vector<net::BodyAllowance> proxy_body_allowances() {
  return {{kSendPath, kProxyBodyBytes}, {kDownloadPath, kProxyBodyBytes}};
}

void add_proxy_routes(Router& router, store::Store& store, Transfers& transfers, outgoing::SendOptions options) {
  router.add_async("POST", kSendPath, [&store, &transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    send_here(store, transfers, options, exchange);
  });
  router.add_async("POST", kDownloadPath, [&transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    download_here(transfers, options, exchange);
  });
  router.add_async("POST", kTokenPath, [&transfers, options](std::shared_ptr<net::Exchange> exchange, Params) {
    token_here(transfers, options, exchange);
  });
}

}  // namespace quillon::api
