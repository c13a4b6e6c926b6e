#include "auth/auth.hpp"

namespace outgoing {

std::string authField(const Json& auth, const char* name) {
  const auto it = auth.find(name);
  return it != auth.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string withHeaderPrefix(const Json& auth, const std::string& token) {
  const auto it = auth.find("headerPrefix");
  const std::string prefix = it == auth.end() || !it->is_string() ? "Bearer" : it->get<std::string>();
  return prefix.empty() ? token : prefix + " " + token;
}

Result<void> applyAuth(const Json& auth, PreparedRequest& request, SignContext& context) {
  const std::string type = authField(auth, "type");
  if (type == "apikey") return applyApiKey(auth, request);
  if (type == "bearer") return applyBearer(auth, request);
  if (type == "basic") return applyBasic(auth, request);
  if (type == "oauth2") return applyOAuth2(auth, request);
  if (type == "jwt") return applyJwt(auth, request);
  if (type == "oauth1") return applyOAuth1(auth, request, context);
  if (type == "hawk") return applyHawk(auth, request, context);
  if (type == "digest") {
    const std::string user = authField(auth, "username");
    const std::string password = authField(auth, "password");
    if (user.empty() && password.empty()) return {};
    request.digest = true;
    request.digestUser = user;
    request.digestPassword = password;
    // The transfer writes the Authorization header of the second step.
    removeHeader(request.headers, "Authorization");
    return {};
  }
  // "none", and a type the editor does not know, which it shows unchosen.
  return {};
}

}  // namespace outgoing
