// The schemes that send a credential as it is: API key, bearer token,
// Basic, and an OAuth 2.0 access token.
#include "auth/auth.hpp"
#include "codec.hpp"
#include "errors.hpp"

namespace quillon::outgoing {
namespace {

// Percent-encodes name and value and appends them as one pair; if append_query fails, the
// request's URL stays as it was.
Result<void> add_query_param(PreparedRequest& request, const std::string& name, const std::string& value) {
  auto url = append_query(request.url, percent_encode(name) + "=" + percent_encode(value));
  if (!url) return std::unexpected(url.error());
  request.url = std::move(*url);
  return {};
}

}  // namespace

Result<void> apply_api_key(const Json& auth, PreparedRequest& request) {
  const std::string key = auth_field(auth, "key");
  if (key.empty()) return {};
  const std::string value = auth_field(auth, "value");
  if (auth_field(auth, "addTo") == "query") return add_query_param(request, key, value);
  // Query placement accepts any name, but a header name must pass is_token, or the record is
  // refused as bad input.
  if (!is_token(key)) return std::unexpected(bad_input("The API key name \"" + key + "\" is not a valid header name."));
  set_header(request.headers, key, value);
  return {};
}

Result<void> apply_bearer(const Json& auth, PreparedRequest& request) {
  const std::string token = auth_field(auth, "token");
  if (token.empty()) return {};
  // The Bearer prefix is fixed here, unlike the oauth2 and jwt schemes, which honour headerPrefix.
  set_header(request.headers, "Authorization", "Bearer " + token);
  return {};
}

Result<void> apply_basic(const Json& auth, PreparedRequest& request) {
  const std::string user = auth_field(auth, "username");
  const std::string password = auth_field(auth, "password");
  // A user or a password alone still sends Basic, with the other side of the colon empty.
  if (user.empty() && password.empty()) return {};
  set_header(request.headers, "Authorization", "Basic " + base64_encode(user + ":" + password));
  return {};
}

Result<void> apply_oauth2(const Json& auth, PreparedRequest& request) {
  const std::string token = auth_field(auth, "accessToken");
  if (token.empty()) return {};
  // Query placement always uses the parameter name access_token.
  if (auth_field(auth, "addTo") == "query") return add_query_param(request, "access_token", token);
  set_header(request.headers, "Authorization", with_header_prefix(auth, token));
  return {};
}

}  // namespace quillon::outgoing
