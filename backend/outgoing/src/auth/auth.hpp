// Applies the request's authentication scheme to what will be sent.
#pragma once

#include <string>

#include "body.hpp"
#include "headers.hpp"
#include "quillon/outgoing.hpp"
#include "url.hpp"

namespace quillon::outgoing {

struct PreparedRequest {
  std::string method;
  Url url;
  HeaderList headers;
  BodyPlan body;
  // Digest is the transfer's own challenge-response on the 401.
  bool digest = false;
  std::string digest_user;
  std::string digest_password;
};

struct SignContext {
  const Clock& clock;
  NonceSource& nonces;
};

// The record's text field, or "" when it is absent or not a string.
std::string auth_field(const Json& auth, const char* name);

// `headerPrefix` and the token as the Authorization value; a record that
// lacks the prefix gets the editor's default, "Bearer".
std::string with_header_prefix(const Json& auth, const std::string& token);

// A scheme header replaces a header of the same name (without case). 400
// when the record cannot be applied.
Result<void> apply_auth(const Json& auth, PreparedRequest& request, SignContext& context);

// The schemes, one family per file.
Result<void> apply_api_key(const Json& auth, PreparedRequest& request);
Result<void> apply_bearer(const Json& auth, PreparedRequest& request);
Result<void> apply_basic(const Json& auth, PreparedRequest& request);
Result<void> apply_oauth2(const Json& auth, PreparedRequest& request);
Result<void> apply_jwt(const Json& auth, PreparedRequest& request);
Result<void> apply_oauth1(const Json& auth, PreparedRequest& request, SignContext& context);
Result<void> apply_hawk(const Json& auth, PreparedRequest& request, SignContext& context);

}  // namespace quillon::outgoing
