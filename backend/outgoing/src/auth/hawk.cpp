/*
 * Builds the Hawk Authorization header for a request. apply_hawk fills a HawkArtifacts from the
 * auth record, the clock, a nonce and the request's URL. hawk_header then lays out the attributes
 * and takes the mac from hawk_mac, which runs HMAC with the key over the normalized string. The
 * header and the MAC are both built from that one struct, so they always describe the same values.
 */
#include "auth/hawk.hpp"

#include <algorithm>
#include <cctype>

#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace quillon::outgoing {
namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains the searched
  // text, such as one backslash becoming two, is not rescanned.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string escape_attribute(const std::string& value) {
  return replace_all(replace_all(value, "\\", "\\\\"), "\"", "\\\"");
}

}  // namespace

std::string hawk_normalized_string(const HawkArtifacts& a) {
  std::string method = a.method;
  std::transform(method.begin(), method.end(), method.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string out = "hawk.1.header\n" + std::to_string(a.ts) + "\n" + a.nonce + "\n" + method + "\n" + a.resource +
                    "\n" + to_lower(a.host) + "\n" + std::to_string(a.port) + "\n" + a.hash + "\n";
  // Backslashes in ext are doubled before newlines become backslash-n, so a literal backslash-n
  // typed in ext stays distinct from a real newline.
  out += replace_all(replace_all(a.ext, "\\", "\\\\"), "\n", "\\n");
  out += "\n";
  // The app and dlg lines are added only when app is set; with no app, dlg is left out of both the
  // MAC and the header.
  if (!a.app.empty()) out += a.app + "\n" + a.dlg + "\n";
  return out;
}

std::string hawk_mac(const HawkArtifacts& a) { return base64_encode(hmac(a.digest, a.key, hawk_normalized_string(a))); }

std::string hawk_header(const HawkArtifacts& a) {
  std::string out =
      "Hawk id=\"" + escape_attribute(a.id) + "\", ts=\"" + std::to_string(a.ts) + "\", nonce=\"" + a.nonce + "\"";
  if (!a.hash.empty()) out += ", hash=\"" + a.hash + "\"";
  if (!a.ext.empty()) out += ", ext=\"" + escape_attribute(a.ext) + "\"";
  out += ", mac=\"" + hawk_mac(a) + "\"";
  if (!a.app.empty()) {
    out += ", app=\"" + escape_attribute(a.app) + "\"";
    if (!a.dlg.empty()) out += ", dlg=\"" + escape_attribute(a.dlg) + "\"";
  }
  return out;
}

Result<void> apply_hawk(const Json& auth, PreparedRequest& request, SignContext& context) {
  HawkArtifacts a;
  a.id = auth_field(auth, "hawkId");
  a.key = auth_field(auth, "hawkKey");
  // With neither id nor key, no Hawk header is sent; one of them alone still signs.
  if (a.id.empty() && a.key.empty()) return {};
  const std::string algorithm = auth_field(auth, "algorithm");
  if (algorithm.empty() || algorithm == "sha256")
    a.digest = Digest::Sha256;
  else if (algorithm == "sha1")
    a.digest = Digest::Sha1;
  else
    return std::unexpected(bad_input("The Hawk algorithm \"" + algorithm + "\" is not supported."));
  a.ts = std::chrono::duration_cast<std::chrono::seconds>(context.clock.now().time_since_epoch()).count();
  a.nonce = context.nonces.nonce(6);
  a.method = request.method;
  a.resource = request.url.path + (request.url.query.empty() ? "" : "?" + request.url.query);
  a.host = request.url.host;
  a.port = request.url.port;
  // Nothing here sets hash, so the header has no hash attribute and the normalized string's hash
  // line is blank.
  a.ext = auth_field(auth, "ext");
  a.app = auth_field(auth, "app");
  a.dlg = auth_field(auth, "dlg");
  set_header(request.headers, "Authorization", hawk_header(a));
  return {};
}

}  // namespace quillon::outgoing
