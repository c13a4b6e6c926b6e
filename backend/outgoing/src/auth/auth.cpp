/*
 * Turns a request's auth record into changes on the PreparedRequest. apply_auth picks the scheme
 * by the record's type and hands off to the per-scheme functions, and auth_field and
 * with_header_prefix give those functions a shared way to read fields and build the Authorization
 * value. Digest is handled here by flagging the request for the transfer rather than by writing a
 * header.
 */
#include "auth/auth.hpp"

namespace quillon::outgoing {

std::string auth_field(const Json& auth, const char* name) {
  const auto it = auth.find(name);
  return it != auth.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An explicit empty headerPrefix sends the bare token; a missing or non-string one gives "Bearer
// abc" for the token "abc".
std::string with_header_prefix(const Json& auth, const std::string& token) {
  const auto it = auth.find("headerPrefix");
  const std::string prefix = it == auth.end() || !it->is_string() ? "Bearer" : it->get<std::string>();
  return prefix.empty() ? token : prefix + " " + token;
}

Result<void> apply_auth(const Json& auth, PreparedRequest& request, SignContext& context) {
  const std::string type = auth_field(auth, "type");
  if (type == "apikey") return apply_api_key(auth, request);
  if (type == "bearer") return apply_bearer(auth, request);
  if (type == "basic") return apply_basic(auth, request);
  if (type == "oauth2") return apply_oauth2(auth, request);
  if (type == "jwt") return apply_jwt(auth, request);
  if (type == "oauth1") return apply_oauth1(auth, request, context);
  if (type == "hawk") return apply_hawk(auth, request, context);
  if (type == "digest") {
    const std::string user = auth_field(auth, "username");
    const std::string password = auth_field(auth, "password");
    // Both empty counts as no credentials, so the request goes out without digest.
    if (user.empty() && password.empty()) return {};
    request.digest = true;
    request.digest_user = user;
    request.digest_password = password;
    // The transfer writes the Authorization header of the second step.
    remove_header(request.headers, "Authorization");
    return {};
  }
  // "none", and a type the editor does not know, which it shows unchosen.
  return {};
}

}  // namespace quillon::outgoing
