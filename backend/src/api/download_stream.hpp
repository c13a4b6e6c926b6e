// Carries a download's body from the outgoing transfer's thread to the client
// as chunks. Bytes go out as they arrive while the client keeps up; while a
// chunk is being written the next one fills, up to kChunkBytes, and then the
// transfer waits, so a slow client slows the transfer instead of growing memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/exchange.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::api {

class DownloadStream {
 public:
  // Bytes gathered before a chunk goes out: large enough to keep per-chunk
  // overhead low, small enough to keep the service's memory flat.
  static constexpr std::size_t kChunkBytes = 256 * 1024;

  DownloadStream(std::shared_ptr<net::Exchange> exchange, std::shared_ptr<const outgoing::CancelFlag> cancel)
      : exchange_(std::move(exchange)), cancel_(std::move(cancel)) {}

  void start(const std::string& content_type, const std::string& content_disposition);
  // Starts an answer of another kind with its own head.
  void start(net::Response head);
  // False once the client can no longer be written to, which stops the transfer.
  bool push(std::string_view bytes);
  // The last bytes and the end of the body; false when they did not go out.
  bool finish();
  // Wakes a push waiting for its previous chunk (the client went away).
  void wake();

  bool started() const { return started_; }

 private:
  // Waits for the chunk being written; false when the client cannot be written to.
  bool wait_idle();
  void send_pending();

  std::shared_ptr<net::Exchange> exchange_;
  std::shared_ptr<const outgoing::CancelFlag> cancel_;
  bool started_ = false;
  std::string pending_;

  // Shared with the write callback, which may run after this object is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool in_flight = false;
    bool failed = false;
    bool woken = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quillon::api
