// Who may call the service: the Host and Origin checks that stop other web pages
// (and DNS rebinding) from driving it, the JSON-only rule for bodies, and CORS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/message.hpp"

namespace quillon::net {

class AccessPolicy {
 public:
  // The desktop host's page and the front end served for a browser.
  static std::vector<std::string> default_origins();

  AccessPolicy(std::uint16_t port, std::vector<std::string> allowed_origins = default_origins());

  // The refusal to send instead of handling the request, if any: 403 for a foreign
  // Host or Origin, 415 for a body that is not declared as JSON. Decided on the
  // head alone, so a refused body is never read; `body_follows` says whether the
  // head announces one.
  std::optional<Response> refusal(const Request& head, bool body_follows) const;

  // A CORS preflight (OPTIONS with Access-Control-Request-Method).
  bool is_preflight(const Request& request) const;
  Response preflight(const Request& request) const;

  // The CORS headers of every answer to this request; only an allowed Origin is named.
  void add_cors_headers(const Request& request, HeaderList& headers) const;

  std::uint16_t port() const { return port_; }

 private:
  bool host_allowed(const Request& request) const;
  bool origin_allowed(std::string_view origin) const;

  std::uint16_t port_;
  std::vector<std::string> allowed_origins_;
  std::vector<std::string> allowed_hosts_;
};

}  // namespace quillon::net
