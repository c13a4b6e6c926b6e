// JWT bearer tokens signed with HMAC (JWS compact serialisation, RFC 7515).
#pragma once

#include <string>
#include <string_view>

#include "crypto.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

// header.payload.signature over the exact bytes given.
std::string sign_jws(Digest digest, std::string_view key, std::string_view header_json, std::string_view payload_json);

// The token of a jwt record: its payload as typed (a JSON object), the
// header {"alg":...,"typ":"JWT"}, the secret as text or Base64.
Result<std::string> make_jwt(const Json& auth);

}  // namespace quillon::outgoing
