/*
 * Decides from a request head whether the service answers it. refusal checks the Host first, then
 * the count and allow-list of Origin, then, unless the request is a CORS preflight, the JSON
 * Content-Type rule for bodies. The allowed hosts are built once in the constructor from the port,
 * and origins are compared exactly. preflight answers a preflight with 204 and, for an allowed
 * origin, the permitted methods and headers. add_cors_headers adds Vary to every answer and names
 * the origin only when there is exactly one allowed Origin.
 */
#include "net/access.hpp"

#include <algorithm>
#include <cctype>

namespace quillon::net {

namespace {

constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE";

// Strips only spaces and tabs from both ends; an all-blank view comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool carries_body(const Request& head, bool body_follows) {
  // POST, PUT and PATCH are held to the JSON rule even when no body is announced; other methods
  // only when body_follows is true, so a DELETE with a body must also declare JSON.
  return head.method == "POST" || head.method == "PUT" || head.method == "PATCH" || body_follows;
}

bool is_json_media_type(std::string_view content_type) {
  // Everything from the first ';' on, such as a charset, is ignored; with no ';' the npos length
  // takes the whole value. Example: "Application/JSON; charset=utf-8" trims to "Application/JSON",
  // which matches case-insensitively.
  auto semicolon = content_type.find(';');
  return iequals(trim(content_type.substr(0, semicolon)), "application/json");
}

// Counts every field of that name, because Request::header only ever returns the first.
std::size_t count_headers(const Request& request, std::string_view name) {
  return std::count_if(request.headers.begin(), request.headers.end(),
                       [&](const auto& h) { return iequals(h.first, name); });
}

}  // namespace

std::vector<std::string> AccessPolicy::default_origins() { return {"quillon://localhost", "http://localhost:4200"}; }

AccessPolicy::AccessPolicy(std::uint16_t port, std::vector<std::string> allowed_origins)
    : port_(port), allowed_origins_(std::move(allowed_origins)) {
  const std::string suffix = ":" + std::to_string(port);
  allowed_hosts_ = {"localhost" + suffix, "127.0.0.1" + suffix, "[::1]" + suffix};
}

bool AccessPolicy::host_allowed(const Request& request) const {
  // A missing or repeated Host is refused, so the header lookup below always finds the single
  // field that was counted.
  if (count_headers(request, "Host") != 1) return false;
  auto host = trim(*request.header("Host"));
  return std::any_of(allowed_hosts_.begin(), allowed_hosts_.end(),
                     [&](const std::string& allowed) { return iequals(host, allowed); });
}

bool AccessPolicy::origin_allowed(std::string_view origin) const {
  // Exact match: origins are compared as the browser serialises them.
  return std::find(allowed_origins_.begin(), allowed_origins_.end(), origin) != allowed_origins_.end();
}

std::optional<Response> AccessPolicy::refusal(const Request& request, bool body_follows) const {
  if (!host_allowed(request)) {
    return error_response(403, "The Host header must name this service on the loopback address.");
  }
  // Counted before the allow-list check, because header() below would judge only the first of
  // several Origins.
  if (count_headers(request, "Origin") > 1) {
    return error_response(403, "A request may carry one Origin header only.");
  }
  // A request with no Origin passes this check; only a present, unlisted one is refused.
  if (auto origin = request.header("Origin"); origin && !origin_allowed(*origin)) {
    return error_response(403, "Requests from this origin are not allowed.");
  }
  // A preflight carries no body, so it skips the Content-Type rule and is answered by preflight().
  if (is_preflight(request)) return std::nullopt;
  if (carries_body(request, body_follows)) {
    auto content_type = request.header("Content-Type");
    if (!content_type || !is_json_media_type(*content_type)) {
      return error_response(415, "The request body must be sent with Content-Type application/json.");
    }
  }
  return std::nullopt;
}

bool AccessPolicy::is_preflight(const Request& request) const {
  // All three must hold: an OPTIONS request without Origin or without
  // Access-Control-Request-Method is handled as an ordinary request.
  return request.method == "OPTIONS" && request.header("Origin") && request.header("Access-Control-Request-Method");
}

// The transport adds the Allow-Origin headers to every answer, this one included.
Response AccessPolicy::preflight(const Request& request) const {
  Response response = empty_response(204);
  // A disallowed origin still gets the bare 204, without the Allow-Methods and Allow-Headers it
  // would need for the browser to go on.
  if (request.header("Origin") && origin_allowed(*request.header("Origin"))) {
    response.headers.emplace_back("Access-Control-Allow-Methods", kAllowedMethods);
    response.headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    // The value is in seconds, so a browser may reuse this answer for ten minutes.
    response.headers.emplace_back("Access-Control-Max-Age", "600");
  }
  return response;
}

void AccessPolicy::add_cors_headers(const Request& request, HeaderList& headers) const {
  // Vary is added even when no origin is named, because the answer differs with the Origin sent.
  headers.emplace_back("Vary", "Origin");
  // A head with two Origins is refused: it names neither as allowed.
  if (count_headers(request, "Origin") != 1) return;
  auto origin = request.header("Origin");
  // The dereference holds because exactly one Origin was counted above.
  if (!origin_allowed(*origin)) return;
  headers.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
  headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition");
}

}  // namespace quillon::net
