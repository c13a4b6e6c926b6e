#include "auth/oauth1.hpp"

#include <algorithm>
#include <cctype>

#include "auth/auth.hpp"
#include "crypto.hpp"
#include "errors.hpp"

namespace outgoing {

std::string oauth1BaseString(std::string_view method, const Url& url, const std::vector<Pair>& extraParams) {
  std::vector<Pair> encoded;
  for (const auto& [k, v] : formDecodePairs(url.query)) encoded.emplace_back(percentEncode(k), percentEncode(v));
  for (const auto& [k, v] : extraParams) encoded.emplace_back(percentEncode(k), percentEncode(v));
  std::sort(encoded.begin(), encoded.end());
  std::string normalized;
  for (const auto& [k, v] : encoded) {
    if (!normalized.empty()) normalized += '&';
    normalized += k + "=" + v;
  }
  std::string baseUri = url.scheme + "://" + url.host;
  if (!url.defaultPort) baseUri += ":" + std::to_string(url.port);
  baseUri += url.path;

  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return percentEncode(upper) + "&" + percentEncode(baseUri) + "&" + percentEncode(normalized);
}

Result<std::vector<Pair>> signOAuth1(const OAuth1Credentials& credentials, std::string_view method, const Url& url,
                                     const std::vector<Pair>& bodyPairs, const std::string& timestamp,
                                     const std::string& nonce, bool includeVersion) {
  const std::string& sigMethod = credentials.signatureMethod;
  if (sigMethod != "HMAC-SHA1" && sigMethod != "HMAC-SHA256" && sigMethod != "PLAINTEXT") {
    return std::unexpected(badInput("The OAuth 1.0 signature method \"" + sigMethod + "\" is not supported."));
  }
  std::vector<Pair> oauth;
  oauth.emplace_back("oauth_consumer_key", credentials.consumerKey);
  if (!credentials.token.empty()) oauth.emplace_back("oauth_token", credentials.token);
  oauth.emplace_back("oauth_signature_method", sigMethod);
  oauth.emplace_back("oauth_timestamp", timestamp);
  oauth.emplace_back("oauth_nonce", nonce);
  if (includeVersion) oauth.emplace_back("oauth_version", "1.0");

  const std::string key = percentEncode(credentials.consumerSecret) + "&" + percentEncode(credentials.tokenSecret);
  std::string signature;
  if (sigMethod == "PLAINTEXT") {
    signature = key;
  } else {
    std::vector<Pair> params = oauth;
    params.insert(params.end(), bodyPairs.begin(), bodyPairs.end());
    const std::string base = oauth1BaseString(method, url, params);
    signature = base64Encode(hmac(sigMethod == "HMAC-SHA1" ? Digest::Sha1 : Digest::Sha256, key, base));
  }
  oauth.emplace_back("oauth_signature", signature);
  return oauth;
}

std::string oauth1Header(const std::vector<Pair>& oauthParams) {
  std::string out = "OAuth ";
  for (std::size_t i = 0; i < oauthParams.size(); ++i) {
    if (i > 0) out += ", ";
    out += percentEncode(oauthParams[i].first) + "=\"" + percentEncode(oauthParams[i].second) + "\"";
  }
  return out;
}

Result<void> applyOAuth1(const Json& auth, PreparedRequest& request, SignContext& context) {
  OAuth1Credentials credentials;
  credentials.consumerKey = authField(auth, "consumerKey");
  if (credentials.consumerKey.empty()) return {};
  credentials.consumerSecret = authField(auth, "consumerSecret");
  credentials.token = authField(auth, "accessToken");
  credentials.tokenSecret = authField(auth, "tokenSecret");
  const std::string method = authField(auth, "signatureMethod");
  if (!method.empty()) credentials.signatureMethod = method;

  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(context.clock.now().time_since_epoch()).count();
  const std::vector<Pair> noPairs;
  // A form body's pairs are signed too, unless the user sends it as
  // something else than a form.
  const Header* contentType = findHeader(request.headers, "Content-Type");
  const bool formBody =
      !request.body.formPairs.empty() &&
      (contentType == nullptr || toLower(contentType->value).starts_with("application/x-www-form-urlencoded"));
  auto params = signOAuth1(credentials, request.method, request.url, formBody ? request.body.formPairs : noPairs,
                           std::to_string(seconds), context.nonces.nonce(32), true);
  if (!params) return std::unexpected(params.error());

  if (authField(auth, "addTo") == "query") {
    std::string query;
    for (const auto& [k, v] : *params) {
      if (!query.empty()) query += '&';
      query += percentEncode(k) + "=" + percentEncode(v);
    }
    auto url = appendQuery(request.url, query);
    if (!url) return std::unexpected(url.error());
    request.url = std::move(*url);
    return {};
  }
  setHeader(request.headers, "Authorization", oauth1Header(*params));
  return {};
}

}  // namespace outgoing
