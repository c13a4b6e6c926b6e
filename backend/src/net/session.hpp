// One client connection: reads requests under the limits, applies the access
// policy, hands each request to the dispatcher and writes what it answers.
// Everything here runs on the connection's strand.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "net/access.hpp"
#include "net/limits.hpp"
#include "net/message.hpp"

namespace quillon::net {

class Exchange;
class Session;
using Dispatch = std::function<void(std::shared_ptr<Exchange>)>;

// Connections that hold a slot without a request to answer, the ones to close
// when the connection cap is reached: first those still reading a head (begun
// longest ago first), then those waiting for a request to begin (idle longest
// first). Sockets held open sending nothing, or a head a byte at a time, so
// cannot lock out a caller with a request to make.
class ReclaimableConnections {
 public:
  enum class Stage { reading_head, idle };

  std::uint64_t add(std::weak_ptr<Session> session, Stage stage);
  void remove(std::uint64_t token);
  // Takes the one to close first out of the lists; empty when there is none.
  std::shared_ptr<Session> take_first();

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::weak_ptr<Session>> reading_head_;
  std::map<std::uint64_t, std::weak_ptr<Session>> idle_;
  std::uint64_t next_ = 1;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  // `open_count` counts this connection while it lives.
  Session(boost::asio::ip::tcp::socket socket, const Limits& limits, const AccessPolicy& policy,
          const Dispatch& dispatch, std::shared_ptr<std::atomic<std::size_t>> open_count,
          std::shared_ptr<ReclaimableConnections> reclaimable);
  ~Session();

  // Serves the requests of the service's own user.
  void start();
  // A peer of another user: answered 403 before anything is read, then closed.
  void refuse_peer();

  // Called by Exchange from any thread; each hops onto the strand.
  void post_respond(Response response);
  void post_start_stream(Response head);
  void post_chunk(std::string data, std::function<void(bool)> written);
  void post_end_stream();
  void post_abort();
  void post_on_gone(std::function<void()> callback);
  bool gone() const { return gone_.load(); }
  boost::asio::io_context& context();
  // Closes the connection if it still has no request to answer.
  void post_evict();

 private:
  struct Pending {
    enum class Kind { whole, head, chunk, last } kind;
    std::string data;
    std::function<void(bool)> written;
    std::shared_ptr<void> message;  // keeps a serialised message alive while it is written
  };

  void do_read();
  void read_header();
  void set_reclaimable(std::optional<ReclaimableConnections::Stage> stage);
  void on_header(boost::beast::error_code ec);
  void on_read(boost::beast::error_code ec);
  void on_parse_error(boost::beast::error_code ec);
  void dispatch_request(Request request);
  void answer_directly(Response response);

  void start_watch();
  void on_watch(boost::beast::error_code ec, std::size_t bytes);
  void mark_gone();

  void enqueue(Pending pending);
  void write_next();
  void on_written(boost::beast::error_code ec);
  void finish_exchange();
  void close();
  void drain_and_close();
  void drain_some();

  std::shared_ptr<void> serialise_whole(Response& response);
  std::shared_ptr<void> serialise_head(Response& response);

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  const Limits& limits_;
  const AccessPolicy& policy_;
  const Dispatch& dispatch_;
  std::shared_ptr<std::atomic<std::size_t>> open_count_;
  std::shared_ptr<ReclaimableConnections> reclaimable_;
  std::uint64_t reclaim_token_ = 0;  // non-zero while waiting for a request or reading its head

  Request current_;  // head of the request being answered, for CORS headers
  bool keep_alive_ = true;
  bool exchange_active_ = false;
  bool watching_ = false;
  enum class AfterWatch { nothing, resume, drain } after_watch_ = AfterWatch::nothing;
  bool writing_ = false;
  bool closed_ = false;
  std::atomic<bool> gone_{false};
  std::deque<Pending> queue_;
  std::vector<std::function<void()>> gone_callbacks_;
  std::unique_ptr<std::array<char, 16384>> scratch_;
};

}  // namespace quillon::net
