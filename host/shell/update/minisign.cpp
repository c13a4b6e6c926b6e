/*
 * Parses minisign keys and signatures and verifies a package with libsodium. Both parsers pass
 * their input through file_text, split it into lines and decode Base64 payloads into fixed byte
 * layouts. verify checks the key id, the Ed25519 signature over the data or its BLAKE2b digest,
 * then the global signature over the trusted comment.
 */
#include "shell/update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace quillon::shell::minisign {
namespace {

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // An upper bound on the decoded size: three bytes per four characters plus three for a partial
  // last group; length receives the true size.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no end pointer, any character that is neither Base64 nor the ignored CR, LF, space or tab
  // makes the decode fail.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n \t", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline yields no empty last line, since the loop stops once the text is used up.
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A file's text as given, or decoded when it came as one line of Base64.
std::string file_text(std::string_view text) {
  // Only text with no newline, or one at its very end, can be the Base64 form; the decode is kept
  // only when it starts with the untrusted comment, so a bare key line falls through unchanged.
  if (text.find('\n') == std::string_view::npos || text.find('\n') == text.size() - 1) {
    auto trimmed = text.substr(0, text.find_last_not_of("\r\n") + 1);
    if (auto decoded = from_base64(trimmed)) {
      std::string decoded_text(decoded->begin(), decoded->end());
      if (decoded_text.starts_with("untrusted comment:")) return decoded_text;
    }
  }
  return std::string(text);
}

bool ensure_sodium() {
  // Initialised once on first use, even across threads; sodium_init returns a negative value only
  // on failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view input) {
  const std::string text = file_text(input);
  auto lines = lines_of(text);
  // The key line follows the untrusted comment; a bare key line is accepted too.
  std::string_view key_line = lines.size() >= 2 ? lines[1] : lines.empty() ? std::string_view{} : lines[0];
  auto raw = from_base64(key_line);
  // 42 bytes: the algorithm "Ed", an eight-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::unexpected("the update public key does not parse");
  PublicKey key;
  std::memcpy(key.key_id, raw->data() + 2, 8);
  std::memcpy(key.key, raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view input) {
  const std::string text = file_text(input);
  auto lines = lines_of(text);
  const std::string bad = "the update signature does not parse";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(bad);
  auto raw = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The signature line decodes to 74 bytes (algorithm, key id, 64-byte signature), the fourth line
  // to the 64-byte global signature.
  if (!raw || raw->size() != 74 || !global || global->size() != 64 || (*raw)[0] != 'E') return std::unexpected(bad);
  Signature sig;
  // "ED" marks a signature over the BLAKE2b digest of the data, "Ed" one over the data itself.
  if ((*raw)[1] == 'D')
    sig.prehashed = true;
  else if ((*raw)[1] != 'd')
    return std::unexpected(bad);
  std::memcpy(sig.key_id, raw->data() + 2, 8);
  std::memcpy(sig.signature, raw->data() + 10, 64);
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::memcpy(sig.global_signature, global->data(), 64);
  return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig,
                                        std::span<const std::uint8_t> data) {
  if (!ensure_sodium()) return std::unexpected("the signature library cannot start");
  if (std::memcmp(key.key_id, sig.key_id, 8) != 0) return std::unexpected(std::string(kWrongKey));
  int verified;
  if (sig.prehashed) {
    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig.signature, digest, sizeof digest, key.key);
  } else {
    verified = crypto_sign_verify_detached(sig.signature, data.data(), data.size(), key.key);
  }
  if (verified != 0) return std::unexpected(std::string(kBadSignature));
  // The global signature covers the 64 signature bytes followed by the trusted comment, so neither
  // can change on its own.
  std::vector<std::uint8_t> global(sig.signature, sig.signature + 64);
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature, global.data(), global.size(), key.key) != 0)
    return std::unexpected(std::string(kBadTrustedComment));
  return {};
}

}  // namespace quillon::shell::minisign
