// Carries a body to the client as chunks. Bytes go out as they arrive while
// the client keeps up; while a chunk is being written the next one fills, up
// to kChunkBytes, and then the transfer waits, so a slow client slows the
// transfer instead of growing memory. DownloadStream waits on the thread that
// pushes; LaneDownload pauses its transfer on the send lane instead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/send_lanes.hpp"
#include "net/exchange.hpp"
#include "quillon/outgoing.hpp"
#include "quillon/send_loop.hpp"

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

// A download on a send lane: the lane takes the body in on its thread while
// the client is written to from the exchange's (they may differ). While a
// chunk is being written and the next is full, the transfer is paused in
// libcurl, and resumed once the chunk went out.
class LaneDownload : public std::enable_shared_from_this<LaneDownload> {
 public:
  // `lanes` runs the transfer; `keep` is held as long as the download (its
  // place among the calls).
  LaneDownload(std::shared_ptr<net::Exchange> exchange, SendLanes& lanes, std::shared_ptr<void> keep)
      : exchange_(std::move(exchange)), lanes_(lanes), keep_(std::move(keep)) {}

  // The sink for the lane; it holds this download.
  outgoing::PacedSink sink();
  // Once the lane gave the transfer its ticket, before anything is resumed.
  void set_ticket(SendLanes::Ticket ticket) { ticket_ = ticket; }
  // The transfer's end: the body's end, or its failure (answered in plain
  // text before the head went out, else the body is cut off).
  void end(const outgoing::Result<outgoing::Json>& outcome);

 private:
  void start(const std::string& content_type, const std::string& content_disposition);
  outgoing::PacedSink::Take offer(std::string_view bytes);
  void send_pending();
  void on_written(bool written);

  std::shared_ptr<net::Exchange> exchange_;
  SendLanes& lanes_;
  std::shared_ptr<void> keep_;
  SendLanes::Ticket ticket_ = 0;
  std::mutex mutex_;  // the rest: the lane's thread and the exchange's
  std::string pending_;
  bool started_ = false;
  bool in_flight_ = false;
  bool paused_ = false;
  bool failed_ = false;
};

}  // namespace quillon::api
