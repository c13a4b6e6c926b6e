// Proxied sends on the I/O threads: each thread that starts one gets a lane of
// its own, an outgoing::SendLoop whose sockets and timer Asio watches, so a
// send is made and answered without a hand-off to another thread. Idle
// connections stay in the lane for that thread's next sends. The lanes live
// and end with the io_context (an Asio service).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "quillon/outgoing.hpp"
#include "quillon/send_loop.hpp"

namespace quillon::net {

class SendLane;

class SendLanes : public boost::asio::execution_context::service {
 public:
  using key_type = SendLanes;
  static boost::asio::execution_context::id id;

  explicit SendLanes(boost::asio::execution_context& context);
  ~SendLanes() override;

  static SendLanes& of(boost::asio::io_context& context);

  struct Ticket {
    SendLane* lane = nullptr;
    std::uint64_t id = 0;
  };

  // Starts the send on the calling thread's lane; `done` runs later on an I/O
  // thread, with no lock held. An Error: refused before anything was sent, and
  // `done` never runs. `share` and `cancel` must outlive the send.
  outgoing::Result<Ticket> start(const outgoing::Json& proxy_send_request, const outgoing::SendOptions& options,
                                 outgoing::BudgetShare& share, const outgoing::CancelFlag& cancel,
                                 outgoing::SendLoop::Done done);
  // From any thread: drops the send's connection at once; its `done` is
  // destroyed unrun. Nothing once it has ended.
  void abandon(const Ticket& ticket);

 private:
  void shutdown() override;
  SendLane& this_threads_lane();

  boost::asio::io_context& context_;
  const std::uint64_t serial_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SendLane>> lanes_;
};

}  // namespace quillon::net
