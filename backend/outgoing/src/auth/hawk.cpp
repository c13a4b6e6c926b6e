#include "auth/hawk.hpp"

#include <algorithm>
#include <cctype>

#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace outgoing {
namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string escapeAttribute(const std::string& value) {
  return replaceAll(replaceAll(value, "\\", "\\\\"), "\"", "\\\"");
}

}  // namespace

std::string hawkNormalizedString(const HawkArtifacts& a) {
  std::string method = a.method;
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string out = "hawk.1.header\n" + std::to_string(a.ts) + "\n" + a.nonce + "\n" + method + "\n" + a.resource +
                    "\n" + toLower(a.host) + "\n" + std::to_string(a.port) + "\n" + a.hash + "\n";
  out += replaceAll(replaceAll(a.ext, "\\", "\\\\"), "\n", "\\n");
  out += "\n";
  if (!a.app.empty()) out += a.app + "\n" + a.dlg + "\n";
  return out;
}

std::string hawkMac(const HawkArtifacts& a) { return base64Encode(hmac(a.digest, a.key, hawkNormalizedString(a))); }

std::string hawkHeader(const HawkArtifacts& a) {
  std::string out =
      "Hawk id=\"" + escapeAttribute(a.id) + "\", ts=\"" + std::to_string(a.ts) + "\", nonce=\"" + a.nonce + "\"";
  if (!a.hash.empty()) out += ", hash=\"" + a.hash + "\"";
  if (!a.ext.empty()) out += ", ext=\"" + escapeAttribute(a.ext) + "\"";
  out += ", mac=\"" + hawkMac(a) + "\"";
  if (!a.app.empty()) {
    out += ", app=\"" + escapeAttribute(a.app) + "\"";
    if (!a.dlg.empty()) out += ", dlg=\"" + escapeAttribute(a.dlg) + "\"";
  }
  return out;
}

Result<void> applyHawk(const Json& auth, PreparedRequest& request, SignContext& context) {
  HawkArtifacts a;
  a.id = authField(auth, "hawkId");
  a.key = authField(auth, "hawkKey");
  if (a.id.empty() && a.key.empty()) return {};
  const std::string algorithm = authField(auth, "algorithm");
  if (algorithm.empty() || algorithm == "sha256")
    a.digest = Digest::Sha256;
  else if (algorithm == "sha1")
    a.digest = Digest::Sha1;
  else
    return std::unexpected(badInput("The Hawk algorithm \"" + algorithm + "\" is not supported."));
  a.ts = std::chrono::duration_cast<std::chrono::seconds>(context.clock.now().time_since_epoch()).count();
  a.nonce = context.nonces.nonce(6);
  a.method = request.method;
  a.resource = request.url.path + (request.url.query.empty() ? "" : "?" + request.url.query);
  a.host = request.url.host;
  a.port = request.url.port;
  a.ext = authField(auth, "ext");
  a.app = authField(auth, "app");
  a.dlg = authField(auth, "dlg");
  setHeader(request.headers, "Authorization", hawkHeader(a));
  return {};
}

}  // namespace outgoing
