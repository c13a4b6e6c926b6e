/*
 * Encodes bytes from OpenSSL's RAND_bytes as lowercase hex, two digits per byte, failing fast if
 * the generator fails.
 */
#include "shell/random.h"

#include "shell/fatal.h"

#include <openssl/rand.h>

#include <vector>

namespace quillon::shell {

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) fail_fast("random source failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buf) {
    // High nibble first: byte 0xa5 becomes "a5".
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

}  // namespace quillon::shell
