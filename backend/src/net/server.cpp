#include "net/server.hpp"

#include <unistd.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "net/peer.hpp"

namespace quillon::net {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

bool peer_is_own_user(const tcp::socket& socket) {
  boost::system::error_code ec;
  auto local = socket.local_endpoint(ec);
  if (ec) return false;
  auto remote = socket.remote_endpoint(ec);
  if (ec) return false;
  auto owner = loopback_peer_uid(local, remote);
  // A failed lookup, as when the peer has already left, is treated the same as another user.
  return owner && *owner == ::geteuid();
}

}  // namespace

Server::Server(Limits limits, Dispatch dispatch, std::vector<std::string> allowed_origins)
    : limits_(limits),
      dispatch_(std::move(dispatch)),
      allowed_origins_(std::move(allowed_origins)),
      open_count_(std::make_shared<std::atomic<std::size_t>>(0)),
      foreign_count_(std::make_shared<std::atomic<std::size_t>>(0)),
      reclaimable_(std::make_shared<ReclaimableConnections>()) {}

Server::~Server() {
  stop();
  join_threads();
}

std::expected<void, std::string> Server::listen(std::uint16_t port) {
  port_ = port;
  // `required` decides whether a failure aborts listen: IPv4 loopback must bind, while IPv6
  // loopback is skipped when its family or address is unavailable.
  auto bind = [this](const asio::ip::address& address, bool required) -> std::expected<void, std::string> {
    const std::string where =
        (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" + std::to_string(port_);
    auto acceptor = std::make_unique<tcp::acceptor>(context_);
    tcp::endpoint endpoint(address, port_);
    boost::system::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (ec == asio::error::address_family_not_supported && !required) return {};
    if (ec) return std::unexpected("cannot open a socket for " + where + ": " + ec.message());
    acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    // v6_only keeps the ::1 acceptor from also taking IPv4 connections.
    if (address.is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
    acceptor->bind(endpoint, ec);
    if (ec == asio::error::address_in_use) {
      return std::unexpected("port " + std::to_string(port_) + " is already in use (" + where + ")");
    }
    if (ec == boost::system::errc::address_not_available && !required) return {};
    if (ec) return std::unexpected("cannot listen on " + where + ": " + ec.message());
    acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected("cannot listen on " + where + ": " + ec.message());
    // With port 0 the IPv4 bind picks the port and stores it in port_, so the IPv6 bind reuses it
    // and both listen on the same port.
    if (port_ == 0) port_ = acceptor->local_endpoint().port();
    acceptors_.push_back(std::move(acceptor));
    return {};
  };
  // Loopback only: the service must never be reachable from another machine.
  if (auto ok = bind(asio::ip::address_v4::loopback(), true); !ok) return ok;
  if (auto ok = bind(asio::ip::address_v6::loopback(), false); !ok) return ok;
  // Built only now, because the allowed hosts include the port that was just chosen.
  policy_.emplace(port_, allowed_origins_);
  for (auto& acceptor : acceptors_) accept(*acceptor);
  return {};
}

void Server::accept(tcp::acceptor& acceptor) {
  acceptor.async_accept(asio::make_strand(next_context()), [this, &acceptor](boost::system::error_code ec,
                                                                             tcp::socket socket) {
    // An aborted accept ends this acceptor's loop without arming it again.
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors and the like: pause instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(context_, std::chrono::milliseconds(50));
      // The handler captures the timer's shared_ptr, keeping the timer alive until the wait ends;
      // the wait's result is ignored, and accept is armed again.
      timer->async_wait([this, &acceptor, timer](boost::system::error_code) { accept(acceptor); });
      return;
    }
    boost::system::error_code ignored;
    // Streamed chunks go out as written, not held back for the last one's ACK.
    socket.set_option(tcp::no_delay(true), ignored);
    // Judged before anything is read: another user's connection is refused
    // outside the slots of the service's own user.
    if (!peer_is_own_user(socket)) {
      if (foreign_count_->load() >= limits_.max_foreign_connections) {
        socket.close(ignored);
      } else {
        ++*foreign_count_;
        std::make_shared<Session>(std::move(socket), limits_, *policy_, dispatch_, foreign_count_, reclaimable_)
            ->refuse_peer();
      }
      // A foreign connection never touches open_count_ and arms the next accept at once.
      return accept(acceptor);
    }
    // At the cap, a connection without a request to answer makes room; with
    // none, every connection is busy and the new one is turned away.
    std::shared_ptr<Session> evicted;
    // take_first is asked only at the cap, and the null check below treats an empty result as
    // nothing to reclaim.
    if (open_count_->load() >= limits_.max_connections) evicted = reclaimable_->take_first();
    if (open_count_->load() >= limits_.max_connections && !evicted) {
      socket.close(ignored);
    } else {
      // The evicted session is only told to leave, and the new one is counted at once, before the
      // evicted one has closed.
      if (evicted) evicted->post_evict();
      ++*open_count_;
      std::make_shared<Session>(std::move(socket), limits_, *policy_, dispatch_, open_count_, reclaimable_)->start();
    }
    accept(acceptor);
  });
}

// Connections go to the threads in turn.
asio::io_context& Server::next_context() {
  // Example: with two extra contexts, connections go to context_, more_contexts_[0],
  // more_contexts_[1], then context_ again.
  const std::size_t index = next_context_++ % (more_contexts_.size() + 1);
  return index == 0 ? context_ : *more_contexts_[index - 1];
}

void Server::add_contexts(std::size_t threads) {
  // Starting at size() + 1 means a second call adds only the missing contexts, and 0 or 1 threads
  // add none. Each work guard keeps its context's run from returning while it is idle.
  for (std::size_t i = more_contexts_.size() + 1; i < threads; ++i) {
    more_contexts_.push_back(std::make_unique<asio::io_context>(1));
    keep_running_.push_back(asio::make_work_guard(*more_contexts_.back()));
  }
  // prepare_ runs on every context at each call, including contexts prepared by an earlier call.
  if (!prepare_) return;
  prepare_(context_);
  for (auto& context : more_contexts_) prepare_(*context);
}

void Server::start(std::size_t threads) {
  add_contexts(threads);
  // start also puts context_ on a background thread, whereas run serves it on the caller's thread.
  threads_.emplace_back([this] { context_.run(); });
  for (auto& context : more_contexts_) threads_.emplace_back([context = context.get()] { context->run(); });
}

void Server::run(std::size_t threads) {
  add_contexts(threads);
  for (auto& context : more_contexts_) threads_.emplace_back([context = context.get()] { context->run(); });
  context_.run();
  // Once context_ stops, the other contexts are stopped and their threads joined, so run returns
  // only after every thread has ended.
  stop();
  join_threads();
}

void Server::stop() {
  context_.stop();
  for (auto& context : more_contexts_) context->stop();
}

void Server::join_threads() {
  for (auto& thread : threads_) {
    // After run has joined, threads_ is empty, so the destructor's later call does nothing.
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace quillon::net
