/*
 * Signs requests with OAuth 1.0. apply_oauth1 gathers the credentials from the auth record,
 * decides whether a form body's pairs are covered, and calls sign_oauth1. sign_oauth1 builds the
 * oauth_* list, signs oauth1_base_string (or uses the key itself for PLAINTEXT) and appends
 * oauth_signature. The list is then written into the query, or into the Authorization header
 * through oauth1_header. Body pairs enter the signature but are never part of the list that is
 * sent.
 */
#include "auth/oauth1.hpp"

#include <algorithm>
#include <cctype>

#include "auth/auth.hpp"
#include "crypto.hpp"
#include "errors.hpp"

namespace quillon::outgoing {

std::string oauth1_base_string(std::string_view method, const Url& url, const std::vector<Pair>& extra_params) {
  std::vector<Pair> encoded;
  // Query pairs are decoded first and then re-encoded along with the extra pairs, so all pairs are
  // compared in the same encoded form.
  for (const auto& [k, v] : form_decode_pairs(url.query)) encoded.emplace_back(percent_encode(k), percent_encode(v));
  for (const auto& [k, v] : extra_params) encoded.emplace_back(percent_encode(k), percent_encode(v));
  // Sorting the encoded pairs orders them by name and then by value, so a query a=2&a=1 is
  // normalized as a=1&a=2.
  std::sort(encoded.begin(), encoded.end());
  std::string normalized;
  for (const auto& [k, v] : encoded) {
    if (!normalized.empty()) normalized += '&';
    normalized += k + "=" + v;
  }
  std::string base_uri = url.scheme + "://" + url.host;
  // The port is written only when it is not the scheme's default. The query is left out because
  // its pairs are already in the normalized list.
  if (!url.default_port) base_uri += ":" + std::to_string(url.port);
  base_uri += url.path;

  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Each of the three parts is percent-encoded again, so the & signs inside the normalized
  // parameters become %26 and only the two joining & stay literal.
  return percent_encode(upper) + "&" + percent_encode(base_uri) + "&" + percent_encode(normalized);
}

Result<std::vector<Pair>> sign_oauth1(const OAuth1Credentials& credentials, std::string_view method, const Url& url,
                                      const std::vector<Pair>& body_pairs, const std::string& timestamp,
                                      const std::string& nonce, bool include_version) {
  const std::string& sig_method = credentials.signature_method;
  if (sig_method != "HMAC-SHA1" && sig_method != "HMAC-SHA256" && sig_method != "PLAINTEXT") {
    return std::unexpected(bad_input("The OAuth 1.0 signature method \"" + sig_method + "\" is not supported."));
  }
  std::vector<Pair> oauth;
  oauth.emplace_back("oauth_consumer_key", credentials.consumer_key);
  if (!credentials.token.empty()) oauth.emplace_back("oauth_token", credentials.token);
  oauth.emplace_back("oauth_signature_method", sig_method);
  oauth.emplace_back("oauth_timestamp", timestamp);
  oauth.emplace_back("oauth_nonce", nonce);
  if (include_version) oauth.emplace_back("oauth_version", "1.0");

  // The key is both secrets encoded and joined by &: a consumer secret cs with no token secret
  // gives "cs&", which PLAINTEXT sends as the signature itself.
  const std::string key = percent_encode(credentials.consumer_secret) + "&" + percent_encode(credentials.token_secret);
  std::string signature;
  if (sig_method == "PLAINTEXT") {
    signature = key;
  } else {
    // The signed set is the oauth_* pairs plus the body pairs, while oauth keeps only the pairs
    // that will be sent.
    std::vector<Pair> params = oauth;
    params.insert(params.end(), body_pairs.begin(), body_pairs.end());
    const std::string base = oauth1_base_string(method, url, params);
    signature = base64_encode(hmac(sig_method == "HMAC-SHA1" ? Digest::Sha1 : Digest::Sha256, key, base));
  }
  oauth.emplace_back("oauth_signature", signature);
  return oauth;
}

std::string oauth1_header(const std::vector<Pair>& oauth_params) {
  std::string out = "OAuth ";
  for (std::size_t i = 0; i < oauth_params.size(); ++i) {
    if (i > 0) out += ", ";
    out += percent_encode(oauth_params[i].first) + "=\"" + percent_encode(oauth_params[i].second) + "\"";
  }
  return out;
}

Result<void> apply_oauth1(const Json& auth, PreparedRequest& request, SignContext& context) {
  OAuth1Credentials credentials;
  credentials.consumer_key = auth_field(auth, "consumerKey");
  // Without a consumer key nothing is signed and the request goes out unauthenticated.
  if (credentials.consumer_key.empty()) return {};
  credentials.consumer_secret = auth_field(auth, "consumerSecret");
  credentials.token = auth_field(auth, "accessToken");
  credentials.token_secret = auth_field(auth, "tokenSecret");
  const std::string method = auth_field(auth, "signatureMethod");
  if (!method.empty()) credentials.signature_method = method;

  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(context.clock.now().time_since_epoch()).count();
  const std::vector<Pair> no_pairs;
  // A form body's pairs are signed too, unless the user sends it as
  // something else than a form.
  const Header* content_type = find_header(request.headers, "Content-Type");
  // A form body counts only when it has pairs and there is either no Content-Type or one that
  // starts with the form type, compared lowercased. A user header of text/plain therefore keeps
  // the pairs out of the signature.
  const bool form_body =
      !request.body.form_pairs.empty() &&
      (content_type == nullptr || to_lower(content_type->value).starts_with("application/x-www-form-urlencoded"));
  auto params = sign_oauth1(credentials, request.method, request.url, form_body ? request.body.form_pairs : no_pairs,
                            std::to_string(seconds), context.nonces.nonce(32), true);
  if (!params) return std::unexpected(params.error());

  // In query placement the pairs, oauth_signature included, join the URL after signing; the
  // signature was computed over the URL without them.
  if (auth_field(auth, "addTo") == "query") {
    std::string query;
    for (const auto& [k, v] : *params) {
      if (!query.empty()) query += '&';
      query += percent_encode(k) + "=" + percent_encode(v);
    }
    auto url = append_query(request.url, query);
    if (!url) return std::unexpected(url.error());
    request.url = std::move(*url);
    return {};
  }
  set_header(request.headers, "Authorization", oauth1_header(*params));
  return {};
}

}  // namespace quillon::outgoing
