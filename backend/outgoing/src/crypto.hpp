// Digests and HMACs through OpenSSL, for the signing schemes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::outgoing {

enum class Digest { Sha1, Sha256, Sha384, Sha512 };

// Raw digest bytes.
std::string hmac(Digest digest, std::string_view key, std::string_view data);
std::string hash(Digest digest, std::string_view data);

// Cryptographically random bytes.
std::string random_bytes(std::size_t count);

}  // namespace quillon::outgoing
