// Outgoing calls on the I/O threads: each context (one I/O thread) has a lane,
// an outgoing::SendLoop whose sockets and timer Asio watches, so a send, a
// download or a token fetch is made and answered without a hand-off to
// another thread. Idle connections, and Asio's hold on their sockets, stay in
// the lane for that thread's next calls. The lane lives and ends with the
// io_context (an Asio service).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "quillon/outgoing.hpp"
#include "quillon/send_loop.hpp"

namespace quillon::api {

class SendLanes : public boost::asio::execution_context::service {
 public:
  using key_type = SendLanes;
  static boost::asio::execution_context::id id;

  explicit SendLanes(boost::asio::execution_context& context);
  ~SendLanes() override;

  static SendLanes& of(boost::asio::io_context& context);
  // Makes this lane and `other`'s neighbours (the lanes of one server's
  // threads), before their contexts run.
  void join(SendLanes& other);
  // A neighbour of the context's lane while there is one, taken in turn; else
  // its own. A download takes its body in there while its client is written
  // to from the context's own thread: each side of a large body is a
  // thread's worth of copying.
  static SendLanes& beside(boost::asio::io_context& context);

  using Ticket = std::uint64_t;

  // Starts the send on the context's lane; `done` runs later on its I/O
  // thread, with no lock held. An Error: refused before anything was sent, and
  // `done` never runs. `share` and `cancel` must outlive the send.
  outgoing::Result<Ticket> start(const outgoing::Json& proxy_send_request, const outgoing::SendOptions& options,
                                 outgoing::BudgetShare& share, const outgoing::CancelFlag& cancel,
                                 outgoing::SendLoop::Done done);
  // As start(), for a download and a token fetch.
  outgoing::Result<Ticket> start_download(const outgoing::Json& download_request, const outgoing::SendOptions& options,
                                          outgoing::PacedSink sink, const outgoing::CancelFlag& cancel,
                                          outgoing::SendLoop::Done done);
  outgoing::Result<Ticket> start_token(const outgoing::Json& oauth2_token_request, const outgoing::SendOptions& options,
                                       const outgoing::CancelFlag& cancel, outgoing::SendLoop::Done done);
  // From any thread: goes on with a download its sink paused.
  void resume(Ticket ticket);

  // Holds `go` until the bell returned is rung, from any thread at any time;
  // `go` then runs on the lane's thread. Abandoning the ticket, or the lane's
  // end, drops it unrun.
  struct Parked {
    Ticket ticket;
    std::function<void()> bell;
  };
  Parked park(std::function<void()> go);

  // From any thread: drops the call's connection at once (or what is parked);
  // its `done` is destroyed unrun. Nothing once it has ended.
  void abandon(Ticket ticket);

 private:
  class Lane;
  struct Group;

  void shutdown() override;
  void leave_group();

  boost::asio::io_context& context_;
  std::unique_ptr<Lane> lane_;
  std::shared_ptr<Group> group_;
};

}  // namespace quillon::api
