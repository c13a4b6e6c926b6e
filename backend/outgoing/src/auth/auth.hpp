// Applies the request's authentication scheme to what will be sent.
#pragma once

#include <string>

#include "body.hpp"
#include "headers.hpp"
#include "quillon/outgoing.hpp"
#include "url.hpp"

namespace outgoing {

struct PreparedRequest {
  std::string method;
  Url url;
  HeaderList headers;
  BodyPlan body;
  // Digest is the transfer's own challenge-response on the 401.
  bool digest = false;
  std::string digestUser;
  std::string digestPassword;
};

struct SignContext {
  const Clock& clock;
  NonceSource& nonces;
};

// The record's text field, or "" when it is absent or not a string.
std::string authField(const Json& auth, const char* name);

// `headerPrefix` and the token as the Authorization value; a record that
// lacks the prefix gets the editor's default, "Bearer".
std::string withHeaderPrefix(const Json& auth, const std::string& token);

// A scheme header replaces a header of the same name (without case). 400
// when the record cannot be applied.
Result<void> applyAuth(const Json& auth, PreparedRequest& request, SignContext& context);

// The schemes, one family per file.
Result<void> applyApiKey(const Json& auth, PreparedRequest& request);
Result<void> applyBearer(const Json& auth, PreparedRequest& request);
Result<void> applyBasic(const Json& auth, PreparedRequest& request);
Result<void> applyOAuth2(const Json& auth, PreparedRequest& request);
Result<void> applyJwt(const Json& auth, PreparedRequest& request);
Result<void> applyOAuth1(const Json& auth, PreparedRequest& request, SignContext& context);
Result<void> applyHawk(const Json& auth, PreparedRequest& request, SignContext& context);

}  // namespace outgoing
