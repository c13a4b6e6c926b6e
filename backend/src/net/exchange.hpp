// One request in flight, as a handler sees it. A handler may answer at once, later
// from any thread, or stream its body in chunks; it can learn that its client left.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "net/message.hpp"

namespace boost::asio {
class io_context;
}

namespace quillon::net {

class Session;

class Exchange {
 public:
  Exchange(std::shared_ptr<Session> session, Request request);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  // An exchange dropped without an answer answers 500, so every call settles;
  // a stream dropped before its end is cut off, so the client sees it incomplete.
  ~Exchange();

  const Request& request() const { return request_; }
  // The context whose threads serve this exchange's connection.
  boost::asio::io_context& context() const;

  // True once the client has closed its side of the connection.
  bool client_gone() const;
  // Runs `callback` once when the client goes away, at once if it already has.
  // It runs on a transport thread and must not block.
  void on_client_gone(std::function<void()> callback);

  // The whole answer. Only the first answer (or stream start) counts.
  void respond(Response response);

  // A streamed answer: the head (its body is ignored), then chunks, then the end.
  // `written` reports whether the chunk went out; wait for it before writing more.
  void start_stream(Response head);
  void write_chunk(std::string data, std::function<void(bool)> written = {});
  void end_stream();

 private:
  std::shared_ptr<Session> session_;
  Request request_;
  std::atomic<bool> answered_{false};
  std::atomic<bool> streaming_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace quillon::net
