#include "auth/jwt.hpp"

#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace outgoing {

std::string signJws(Digest digest, std::string_view key, std::string_view headerJson, std::string_view payloadJson) {
  std::string input = base64UrlEncode(headerJson) + "." + base64UrlEncode(payloadJson);
  const std::string signature = hmac(digest, key, input);
  return input + "." + base64UrlEncode(signature);
}

Result<std::string> makeJwt(const Json& auth) {
  std::string algorithm = authField(auth, "algorithm");
  if (algorithm.empty()) algorithm = "HS256";
  Digest digest;
  if (algorithm == "HS256")
    digest = Digest::Sha256;
  else if (algorithm == "HS384")
    digest = Digest::Sha384;
  else if (algorithm == "HS512")
    digest = Digest::Sha512;
  else
    return std::unexpected(badInput("The JWT algorithm \"" + algorithm + "\" is not supported."));

  // The payload is signed as typed, so what the user wrote is what the
  // target decodes; it only has to be a JSON object.
  const std::string payload = authField(auth, "payload");
  const Json parsed = Json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return std::unexpected(badInput("The JWT payload is not a JSON object."));
  }

  std::string secret = authField(auth, "secret");
  const std::string encoding = authField(auth, "secretEncoding");
  const auto legacyFlag = auth.find("isBase64Encoded");
  const bool base64 = encoding == "base64" || (encoding.empty() && legacyFlag != auth.end() &&
                                               legacyFlag->is_boolean() && legacyFlag->get<bool>());
  if (base64) {
    auto decoded = base64Decode(secret);
    if (!decoded) return std::unexpected(badInput("The JWT secret is not valid Base64."));
    secret = std::move(*decoded);
  }

  const std::string header = R"({"alg":")" + algorithm + R"(","typ":"JWT"})";
  return signJws(digest, secret, header, payload);
}

Result<void> applyJwt(const Json& auth, PreparedRequest& request) {
  auto token = makeJwt(auth);
  if (!token) return std::unexpected(token.error());
  if (authField(auth, "addTo") == "query_param") {
    std::string key = authField(auth, "queryParamKey");
    if (key.empty()) key = "token";
    auto url = appendQuery(request.url, percentEncode(key) + "=" + percentEncode(*token));
    if (!url) return std::unexpected(url.error());
    request.url = std::move(*url);
    return {};
  }
  setHeader(request.headers, "Authorization", withHeaderPrefix(auth, *token));
  return {};
}

}  // namespace outgoing
