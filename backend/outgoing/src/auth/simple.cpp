// The schemes that send a credential as it is: API key, bearer token,
// Basic, and an OAuth 2.0 access token.
#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace outgoing {
namespace {

Result<void> addQueryParam(PreparedRequest& request, const std::string& name, const std::string& value) {
  auto url = appendQuery(request.url, percentEncode(name) + "=" + percentEncode(value));
  if (!url) return std::unexpected(url.error());
  request.url = std::move(*url);
  return {};
}

}  // namespace

Result<void> applyApiKey(const Json& auth, PreparedRequest& request) {
  const std::string key = authField(auth, "key");
  if (key.empty()) return {};
  const std::string value = authField(auth, "value");
  if (authField(auth, "addTo") == "query") return addQueryParam(request, key, value);
  if (!isToken(key)) return std::unexpected(badInput("The API key name \"" + key + "\" is not a valid header name."));
  setHeader(request.headers, key, value);
  return {};
}

Result<void> applyBearer(const Json& auth, PreparedRequest& request) {
  const std::string token = authField(auth, "token");
  if (token.empty()) return {};
  setHeader(request.headers, "Authorization", "Bearer " + token);
  return {};
}

Result<void> applyBasic(const Json& auth, PreparedRequest& request) {
  const std::string user = authField(auth, "username");
  const std::string password = authField(auth, "password");
  if (user.empty() && password.empty()) return {};
  setHeader(request.headers, "Authorization", "Basic " + base64Encode(user + ":" + password));
  return {};
}

Result<void> applyOAuth2(const Json& auth, PreparedRequest& request) {
  const std::string token = authField(auth, "accessToken");
  if (token.empty()) return {};
  if (authField(auth, "addTo") == "query") return addQueryParam(request, "access_token", token);
  setHeader(request.headers, "Authorization", withHeaderPrefix(auth, token));
  return {};
}

}  // namespace outgoing
