// JWT bearer tokens signed with HMAC (JWS compact serialisation, RFC 7515).
#pragma once

#include <string>
#include <string_view>

#include "crypto.hpp"
#include "quillon/outgoing.hpp"

namespace outgoing {

// header.payload.signature over the exact bytes given.
std::string signJws(Digest digest, std::string_view key, std::string_view headerJson, std::string_view payloadJson);

// The token of a jwt record: its payload as typed (a JSON object), the
// header {"alg":...,"typ":"JWT"}, the secret as text or Base64.
Result<std::string> makeJwt(const Json& auth);

}  // namespace outgoing
