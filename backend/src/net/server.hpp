// The listening side: loopback-only acceptors and the I/O threads. It knows no
// routes; every accepted request goes to the one dispatcher it is given.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/access.hpp"
#include "net/exchange.hpp"
#include "net/limits.hpp"
#include "net/session.hpp"

namespace quillon::net {

class Server {
 public:
  Server(Limits limits, Dispatch dispatch, std::vector<std::string> allowed_origins = AccessPolicy::default_origins());
  ~Server();

  // Listens on 127.0.0.1 and, where the machine has it, ::1. Port 0 picks a free
  // port (the same on both). The error is one line fit for the user.
  std::expected<void, std::string> listen(std::uint16_t port);
  std::uint16_t port() const { return port_; }

  // Called for each I/O thread's context once it is made, before it serves.
  void on_each_context(std::function<void(boost::asio::io_context&)> prepare) { prepare_ = std::move(prepare); }

  // Serves on `threads` threads (the caller's among them) until stop().
  void run(std::size_t threads);
  // Starts serving on background threads and returns.
  void start(std::size_t threads);
  // Safe from any thread, an I/O thread included; the destructor joins.
  void stop();

  // The first I/O thread's context: the acceptors' and the caller's signals.
  boost::asio::io_context& context() { return context_; }

 private:
  void accept(boost::asio::ip::tcp::acceptor& acceptor);
  void add_contexts(std::size_t threads);
  boost::asio::io_context& next_context();
  void join_threads();

  boost::asio::io_context context_;
  // Each I/O thread runs a context of its own, the first context_: a
  // connection, and the proxied sends its routes make, stay on one thread
  // rather than waking another for each step.
  std::vector<std::unique_ptr<boost::asio::io_context>> more_contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keep_running_;
  std::size_t next_context_ = 0;
  std::function<void(boost::asio::io_context&)> prepare_;
  Limits limits_;
  Dispatch dispatch_;
  std::vector<std::string> allowed_origins_;
  std::optional<AccessPolicy> policy_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::shared_ptr<std::atomic<std::size_t>> open_count_;     // of the service's own user
  std::shared_ptr<std::atomic<std::size_t>> foreign_count_;  // of other users, being refused
  std::shared_ptr<ReclaimableConnections> reclaimable_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

}  // namespace quillon::net
