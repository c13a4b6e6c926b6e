/*
 * Turns a parsed ProxyRequest into a PreparedRequest. It parses the URL, builds the body unless
 * the method is HEAD, adjusts the headers, applies the auth scheme and finally checks every
 * header. transfer_setup then gathers the per-request and per-client settings a transfer needs,
 * pointing at the prepared request.
 */
#include "prepare.hpp"

#include "body.hpp"
#include "errors.hpp"
#include "url.hpp"

namespace quillon::outgoing {

namespace {

// movable_body is only handed on to build_body. prepare_request passes null, and
// prepare_request_moving_body passes the request's own body text when there is one.
Result<PreparedRequest> prepare(const ProxyRequest& request, const SendOptions& options, std::string* movable_body) {
  PreparedRequest out;
  out.method = request.method;

  auto url = parse_url(request.url);
  if (!url) return std::unexpected(url.error());
  out.url = std::move(*url);

  // A HEAD request keeps a default-constructed body plan and never reaches build_body.
  const bool head = request.method == "HEAD";
  if (!head) {
    auto body = build_body(request, options.limits.max_request_body_bytes, movable_body);
    if (!body) return std::unexpected(body.error());
    out.body = std::move(*body);
  }

  out.headers = request.headers;
  // The length is the body's own; a typed one that disagrees would leave
  // the target waiting or cut the body.
  remove_header(out.headers, "Content-Length");
  // Added only when the user typed no Cache-Control, so a typed one wins.
  if (request.send_no_cache_header && !find_header(out.headers, "Cache-Control")) {
    out.headers.push_back({"Cache-Control", "no-cache"});
  }
  // The body plan's default type is used only for a Bytes body and only when the user set no
  // Content-Type.
  if (out.body.kind == BodyPlan::Kind::Bytes && !out.body.default_content_type.empty() &&
      !find_header(out.headers, "Content-Type")) {
    out.headers.push_back({"Content-Type", out.body.default_content_type});
  }

  // Both the clock and the nonce source are dereferenced here, so options must carry both.
  SignContext context{*options.clock, *options.nonces};
  if (auto applied = apply_auth(request.auth, out, context); !applied) {
    return std::unexpected(applied.error());
  }
  // Scheme headers are built from the record's fields: check them as the
  // user's own headers were checked.
  for (const auto& h : out.headers) {
    if (!is_token(h.name)) return std::unexpected(bad_input("\"" + h.name + "\" is not a valid header name."));
    if (has_line_break_or_nul(h.value)) {
      return std::unexpected(
          bad_input("The value of the header \"" + h.name + "\" contains a line break or NUL character."));
    }
  }
  return out;
}

}  // namespace

Result<PreparedRequest> prepare_request(const ProxyRequest& request, const SendOptions& options) {
  return prepare(request, options, nullptr);
}

Result<PreparedRequest> prepare_request_moving_body(ProxyRequest& request, const SendOptions& options) {
  return prepare(request, options, request.body ? &*request.body : nullptr);
}

TransferSetup transfer_setup(const ProxyRequest& request, const PreparedRequest& prepared, const SendOptions& options,
                             std::uint64_t max_response_bytes) {
  TransferSetup setup;
  // Only a pointer is stored, so `prepared` must outlive the transfer that uses this setup.
  setup.request = &prepared;
  setup.http_version = request.http_version;
  setup.timeout_ms = request.timeout_ms;
  setup.verify_tls = request.ssl_verification;
  setup.ca_info = options.ca_info;
  setup.max_redirects = options.limits.max_redirects;
  setup.max_response_bytes = max_response_bytes;
  return setup;
}

}  // namespace quillon::outgoing
