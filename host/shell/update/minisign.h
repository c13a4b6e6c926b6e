#pragma once
// Verifies minisign signatures (legacy and prehashed) with libsodium, the
// trusted comment included.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillon::shell::minisign {

struct PublicKey {
  std::uint8_t key_id[8];
  std::uint8_t key[32];
};

// The key from a minisign public-key file, or that file as one line of Base64.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

struct Signature {
  bool prehashed = false;
  std::uint8_t key_id[8];
  std::uint8_t signature[64];
  std::string trusted_comment;
  std::uint8_t global_signature[64];
};

// A .minisig file's text, or that text as one line of Base64.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// What failed, in words a user can act on.
inline constexpr std::string_view kWrongKey = "the update was signed with another key";
inline constexpr std::string_view kBadSignature = "the update signature does not verify";
inline constexpr std::string_view kBadTrustedComment = "the update signature's trusted comment does not verify";

std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data);

}  // namespace quillon::shell::minisign
