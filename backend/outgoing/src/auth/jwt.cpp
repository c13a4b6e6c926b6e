/*
 * Makes an HMAC-signed JWT from an auth record and attaches it to the request. make_jwt maps the
 * algorithm name to a digest, checks the payload, decodes the secret when asked and calls
 * sign_jws. apply_jwt then places the token in a query parameter or in the Authorization header.
 */
#include "auth/jwt.hpp"

#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace quillon::outgoing {

std::string sign_jws(Digest digest, std::string_view key, std::string_view header_json, std::string_view payload_json) {
  std::string input = base64_url_encode(header_json) + "." + base64_url_encode(payload_json);
  const std::string signature = hmac(digest, key, input);
  return input + "." + base64_url_encode(signature);
}

Result<std::string> make_jwt(const Json& auth) {
  std::string algorithm = auth_field(auth, "algorithm");
  // An unset algorithm means HS256; any name other than the three HS variants is refused.
  if (algorithm.empty()) algorithm = "HS256";
  Digest digest;
  if (algorithm == "HS256")
    digest = Digest::Sha256;
  else if (algorithm == "HS384")
    digest = Digest::Sha384;
  else if (algorithm == "HS512")
    digest = Digest::Sha512;
  else
    return std::unexpected(bad_input("The JWT algorithm \"" + algorithm + "\" is not supported."));

  // The payload is signed as typed, so what the user wrote is what the
  // target decodes; it only has to be a JSON object.
  const std::string payload = auth_field(auth, "payload");
  // Parsing with exceptions off yields a discarded value on bad JSON, so invalid text and a
  // non-object such as [1] both give the same error. The parsed value serves only this check.
  const Json parsed = Json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return std::unexpected(bad_input("The JWT payload is not a JSON object."));
  }

  std::string secret = auth_field(auth, "secret");
  const std::string encoding = auth_field(auth, "secretEncoding");
  const auto legacy_flag = auth.find("isBase64Encoded");
  // A set secretEncoding decides alone: only when it is empty does a boolean isBase64Encoded of
  // true switch decoding on, so secretEncoding "text" with isBase64Encoded true keeps the secret
  // as text.
  const bool base64 = encoding == "base64" || (encoding.empty() && legacy_flag != auth.end() &&
                                               legacy_flag->is_boolean() && legacy_flag->get<bool>());
  if (base64) {
    auto decoded = base64_decode(secret);
    if (!decoded) return std::unexpected(bad_input("The JWT secret is not valid Base64."));
    secret = std::move(*decoded);
  }

  // The algorithm can only be one of the three names checked above, so inserting it needs no JSON
  // escaping.
  const std::string header = R"({"alg":")" + algorithm + R"(","typ":"JWT"})";
  return sign_jws(digest, secret, header, payload);
}

Result<void> apply_jwt(const Json& auth, PreparedRequest& request) {
  auto token = make_jwt(auth);
  if (!token) return std::unexpected(token.error());
  if (auth_field(auth, "addTo") == "query_param") {
    std::string key = auth_field(auth, "queryParamKey");
    // An empty queryParamKey falls back to "token", and both the name and the token are
    // percent-encoded.
    if (key.empty()) key = "token";
    auto url = append_query(request.url, percent_encode(key) + "=" + percent_encode(*token));
    if (!url) return std::unexpected(url.error());
    request.url = std::move(*url);
    return {};
  }
  set_header(request.headers, "Authorization", with_header_prefix(auth, *token));
  return {};
}

}  // namespace quillon::outgoing
