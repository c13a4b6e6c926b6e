// The route table. Plain handlers are functions from a request to a response;
// long-running ones (outgoing calls) take the exchange and answer when ready.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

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

  // Answers with a plain handler in the calling thread (tests call this).
  net::Response handle(const net::Request& request) const;

  // The transport's dispatcher. Plain handlers answer on the calling I/O
  // thread: they are short (the workspace is read from memory), and a hand-off
  // to another thread would cost more than most of them take.
  void dispatch(const std::shared_ptr<net::Exchange>& exchange) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;  // "{}" marks a parameter
    std::variant<Handler, AsyncHandler> handler;
  };
  struct Match {
    const Route* route = nullptr;
    Params params;
    std::optional<net::Response> refusal;  // 404 or 405 when no route fits
  };

  Match find(const net::Request& request) const;
  static net::Response run(const Handler& handler, const net::Request& request, const Params& params);

  std::vector<Route> routes_;
};

}  // namespace quillon::api
