/*
 * Wraps OpenSSL's one-shot HMAC, digest and random-byte calls for the signing code. Each returns
 * raw bytes in a std::string and throws std::runtime_error when OpenSSL reports a failure. The
 * Digest enum is mapped to an EVP_MD by a switch.
 */
#include "crypto.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quillon::outgoing {
namespace {

const EVP_MD* evp(Digest digest) {
  switch (digest) {
    case Digest::Sha1: return EVP_sha1();
    case Digest::Sha256: return EVP_sha256();
    case Digest::Sha384: return EVP_sha384();
    case Digest::Sha512: return EVP_sha512();
  }
  // Reached only for a value outside the four enumerators, and then SHA-256 is used.
  return EVP_sha256();
}

}  // namespace

std::string hmac(Digest digest, std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A null key pointer with length 0 is refused by some OpenSSL builds.
  static const unsigned char kEmpty = 0;
  const auto* key_bytes = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  if (HMAC(evp(digest), key_bytes, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), out, &len) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  // The length comes from OpenSSL: 20 bytes for SHA-1, 32 for SHA-256, 48 for SHA-384 and 64 for
  // SHA-512.
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string hash(Digest digest, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, evp(digest), nullptr) != 1) {
    throw std::runtime_error("digest failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  // RAND_bytes is skipped for a count of zero, so random_bytes(0) returns an empty string without
  // calling OpenSSL.
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return out;
}

}  // namespace quillon::outgoing
