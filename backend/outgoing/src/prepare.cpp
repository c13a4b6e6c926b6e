#include "prepare.hpp"

#include "body.hpp"
#include "errors.hpp"
#include "url.hpp"

namespace outgoing {

Result<PreparedRequest> prepareRequest(const ProxyRequest& request, const SendOptions& options) {
  PreparedRequest out;
  out.method = request.method;

  auto url = parseUrl(request.url);
  if (!url) return std::unexpected(url.error());
  out.url = std::move(*url);

  const bool head = request.method == "HEAD";
  if (!head) {
    auto body = buildBody(request, options.limits.maxRequestBodyBytes);
    if (!body) return std::unexpected(body.error());
    out.body = std::move(*body);
  }

  out.headers = request.headers;
  // The length is the body's own; a typed one that disagrees would leave
  // the target waiting or cut the body.
  removeHeader(out.headers, "Content-Length");
  if (request.sendNoCacheHeader && !findHeader(out.headers, "Cache-Control")) {
    out.headers.push_back({"Cache-Control", "no-cache"});
  }
  if (out.body.kind == BodyPlan::Kind::Bytes && !out.body.defaultContentType.empty() &&
      !findHeader(out.headers, "Content-Type")) {
    out.headers.push_back({"Content-Type", out.body.defaultContentType});
  }

  SignContext context{*options.clock, *options.nonces};
  if (auto applied = applyAuth(request.auth, out, context); !applied) {
    return std::unexpected(applied.error());
  }
  // Scheme headers are built from the record's fields: check them as the
  // user's own headers were checked.
  for (const auto& h : out.headers) {
    if (!isToken(h.name)) return std::unexpected(badInput("\"" + h.name + "\" is not a valid header name."));
    if (hasLineBreakOrNul(h.value)) {
      return std::unexpected(
          badInput("The value of the header \"" + h.name + "\" contains a line break or NUL character."));
    }
  }
  return out;
}

}  // namespace outgoing
