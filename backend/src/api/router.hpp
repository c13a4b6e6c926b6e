// The route table. Plain handlers are functions from a request to a response;
// long-running ones (outgoing calls) take the exchange and answer when ready.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/thread_pool.hpp>

#include "net/exchange.hpp"
#include "net/message.hpp"

namespace quillon::api {

// Path parameters, in the order of the pattern's {placeholders}, as sent.
using Params = std::vector<std::string>;
using Handler = std::function<net::Response(const net::Request&, const Params&)>;
// Starts on an I/O thread and must not block there; it answers through the
// exchange from any thread, and may watch it for the client going away.
using AsyncHandler = std::function<void(std::shared_ptr<net::Exchange>, Params)>;

class Router {
 public:
  void add(std::string method, std::string pattern, Handler handler);
  void add_async(std::string method, std::string pattern, AsyncHandler handler);
  // Runs where plain handlers run and may block there, but answers through the
  // exchange, so it can stream a long answer.
  void add_streamed(std::string method, std::string pattern, AsyncHandler handler);

  // Answers with a plain handler in the calling thread (tests call this).
  net::Response handle(const net::Request& request) const;

  // The threads the transport's dispatcher hands work to, so that an I/O
  // thread only parses, hands over and writes answers, and waits on no disk.
  struct Workers {
    boost::asio::thread_pool& reads;     // plain GETs: never behind a write's disk sync
    boost::asio::thread_pool& writes;    // every other plain route; each waits for its commit
    boost::asio::thread_pool& blocking;  // streamed routes
  };

  // The transport's dispatcher. Plain handlers answer from `workers`, async
  // ones start on the calling I/O thread.
  void dispatch(const std::shared_ptr<net::Exchange>& exchange, const Workers& workers) const;

 private:
  struct Streamed {
    AsyncHandler run;
  };
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{}" marks a parameter
    std::variant<Handler, AsyncHandler, Streamed> handler;
  };
  struct Match {
    const Route* route = nullptr;
    Params params;
    std::optional<net::Response> refusal;  // 404 or 405 when no route fits
  };

  Match find(const net::Request& request) const;
  static void guarded(const AsyncHandler& handler, const std::shared_ptr<net::Exchange>& exchange, Params params);
  static net::Response run(const Handler& handler, const net::Request& request, const Params& params);

  std::vector<Route> routes_;
};

}  // namespace quillon::api
