/*
 * Matches a request's method and path against the registered routes and hands it to the matching
 * handler. Paths are split into segments. A route fits when it has the same number of segments and
 * each literal one matches, with each {placeholder} captured as a parameter; among fitting routes
 * of the request's method, the one with the most literal segments wins. A path that fits only
 * other methods gets a 405 listing them, any other miss a 404. dispatch sends plain handlers to
 * the read or write pool and streamed ones to the blocking pool, and runs async ones on the
 * calling thread.
 */
#include "api/router.hpp"

#include <boost/asio/post.hpp>

#include "api/error.hpp"
#include "api/log.hpp"

namespace quillon::api {

namespace {

// A leading slash is dropped, then every slash splits: "/a/b" gives {"a","b"}, "/a/" gives
// {"a",""}, and "" or "/" give one empty segment, so a trailing slash adds a segment.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> segments;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::vector<std::string> pattern_segments(const std::string& pattern) {
  auto segments = split_path(pattern);
  for (auto& segment : segments) {
    // A segment wrapped in braces such as "{id}" becomes "{}": the placeholder's name is dropped
    // and only its position matters.
    if (segment.size() >= 2 && segment.front() == '{' && segment.back() == '}') segment = "{}";
  }
  return segments;
}

}  // namespace

void Router::add(std::string method, std::string pattern, Handler handler) {
  routes_.push_back({std::move(method), pattern_segments(pattern), std::move(handler)});
}

void Router::add_async(std::string method, std::string pattern, AsyncHandler handler) {
  routes_.push_back({std::move(method), pattern_segments(pattern), std::move(handler)});
}

void Router::add_streamed(std::string method, std::string pattern, AsyncHandler handler) {
  routes_.push_back({std::move(method), pattern_segments(pattern), Streamed{std::move(handler)}});
}

Router::Match Router::find(const net::Request& request) const {
  const auto segments = split_path(request.path);
  Match best;
  std::size_t best_literals = 0;
  std::string allowed;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    Params params;
    std::size_t literals = 0;
    bool fits = true;
    for (std::size_t i = 0; i < segments.size() && fits; ++i) {
      if (route.segments[i] == "{}") {
        params.push_back(segments[i]);
      } else if (route.segments[i] == segments[i]) {
        ++literals;
      } else {
        fits = false;
      }
    }
    if (!fits) continue;
    if (route.method != request.method) {
      // Each method whose route fits the path is added once to the list that becomes the Allow
      // header.
      if (allowed.find(route.method) == std::string::npos) allowed += (allowed.empty() ? "" : ", ") + route.method;
      continue;
    }
    // Only strictly more literals replace the best, so between equally literal routes the first
    // added wins; on /api/requests/5 the pattern /api/requests/{id} fits with 2 literals, while a
    // literal /api/requests/new would beat it on that path with 3.
    if (!best.route || literals > best_literals) {
      best.route = &route;
      best.params = std::move(params);
      best_literals = literals;
    }
  }
  if (best.route) return best;
  if (!allowed.empty()) {
    best.refusal = to_response({405, request.method + " is not supported on " + request.path + "."});
    best.refusal->headers.emplace_back("Allow", allowed);
  } else {
    best.refusal = to_response(not_found("There is nothing at " + request.path + "."));
  }
  return best;
}

// Turns any exception from a plain handler into a logged line and a 500 answer, so a throw never
// leaves this function.
net::Response Router::run(const Handler& handler, const net::Request& request, const Params& params) {
  try {
    return handler(request, params);
  } catch (const std::exception& error) {
    log_line(std::string("unexpected failure in ") + request.method + " " + request.path + ": " + error.what());
  } catch (...) {
    log_line(std::string("unexpected failure in ") + request.method + " " + request.path);
  }
  return to_response({500, "The service failed to handle the request."});
}

net::Response Router::handle(const net::Request& request) const {
  Match match = find(request);
  if (!match.route) return std::move(*match.refusal);
  // Async and streamed routes answer through an exchange, which handle does not have, so they are
  // refused with a 500.
  if (const auto* handler = std::get_if<Handler>(&match.route->handler)) return run(*handler, request, match.params);
  return to_response({500, "This call cannot be answered here."});
}

void Router::dispatch(const std::shared_ptr<net::Exchange>& exchange, const Workers& workers) const {
  Match match = find(exchange->request());
  if (!match.route) return exchange->respond(std::move(*match.refusal));
  if (const auto* handler = std::get_if<Handler>(&match.route->handler)) {
    // Writes have threads of their own: a read never queues behind writes
    // waiting for their disk sync.
    auto& pool = exchange->request().method == "GET" ? workers.reads : workers.writes;
    // The exchange is held by shared pointer so it lives until the pool has run the handler and
    // answered.
    boost::asio::post(pool, [handler, exchange, params = std::move(match.params)] {
      exchange->respond(run(*handler, exchange->request(), params));
    });
    return;
  }
  if (const auto* streamed = std::get_if<Streamed>(&match.route->handler)) {
    boost::asio::post(workers.blocking, [streamed, exchange, params = std::move(match.params)]() mutable {
      guarded(streamed->run, exchange, std::move(params));
    });
    return;
  }
  // Async handlers start right here on the I/O thread.
  guarded(std::get<AsyncHandler>(match.route->handler), exchange, std::move(match.params));
}

// Unlike run, only std::exception is caught; the 500 goes out through the exchange.
void Router::guarded(const AsyncHandler& handler, const std::shared_ptr<net::Exchange>& exchange, Params params) {
  try {
    handler(exchange, std::move(params));
  } catch (const std::exception& error) {
    log_line(std::string("unexpected failure in ") + exchange->request().method + " " + exchange->request().path +
             ": " + error.what());
    exchange->respond(to_response({500, "The service failed to handle the request."}));
  }
}

}  // namespace quillon::api
