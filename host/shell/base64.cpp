/*
 * Decodes standard padded Base64 with OpenSSL's block decoder, refusing text whose length is not a
 * multiple of four and trimming the zero bytes the decoder writes for padding.
 */
#include "shell/base64.h"

#include <openssl/evp.h>

namespace quillon::shell {

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  if (text.empty()) return out;
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // The block decoder counts the padding as zero bytes.
  std::size_t padding = 0;
  if (text.ends_with("=="))
    padding = 2;
  else if (text.ends_with('='))
    padding = 1;
  // For "QQ==" the decoder returns 3; less the 2 padding characters, that leaves one byte.
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

}  // namespace quillon::shell
