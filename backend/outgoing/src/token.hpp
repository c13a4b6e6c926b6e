// OAuth 2.0 token requests (RFC 6749 sections 4.3 and 4.4).
#pragma once

#include <string>
#include <vector>

#include "codec.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

struct TokenRequest {
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  std::string scope;
  std::string grant_type;
  std::string username;
  std::string user_password;
};

// 400 for a missing field or a grant that needs an interactive sign-in.
Result<TokenRequest> parse_token_request(const Json& json);

// The form body, and the Basic credentials when there is a client secret
// (RFC 6749 section 2.3.1: each part form-encoded first).
std::vector<Pair> token_form(const TokenRequest& request);
std::string client_basic_credentials(const TokenRequest& request);

// The token server's answer read into an OAuth2TokenResponse, or its error.
Result<Json> read_token_answer(long status, const std::string& content_type, const std::string& body);

}  // namespace quillon::outgoing
