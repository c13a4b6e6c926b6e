// OAuth 2.0 token requests (RFC 6749 sections 4.3 and 4.4).
#pragma once

#include <string>
#include <vector>

#include "codec.hpp"
#include "quillon/outgoing.hpp"

namespace outgoing {

struct TokenRequest {
  std::string tokenUrl;
  std::string clientId;
  std::string clientSecret;
  std::string scope;
  std::string grantType;
  std::string username;
  std::string userPassword;
};

// 400 for a missing field or a grant that needs an interactive sign-in.
Result<TokenRequest> parseTokenRequest(const Json& json);

// The form body, and the Basic credentials when there is a client secret
// (RFC 6749 section 2.3.1: each part form-encoded first).
std::vector<Pair> tokenForm(const TokenRequest& request);
std::string clientBasicCredentials(const TokenRequest& request);

// The token server's answer read into an OAuth2TokenResponse, or its error.
Result<Json> readTokenAnswer(long status, const std::string& contentType, const std::string& body);

}  // namespace outgoing
