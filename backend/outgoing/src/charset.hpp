// The declared charset of a textual answer, and its conversion to UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::outgoing {

// The charset parameter of a textual Content-Type (text/*, JSON, XML,
// JavaScript, forms) when it names something other than UTF-8.
std::optional<std::string> foreign_text_charset(std::string_view content_type);

struct Converted {
  std::string text;
  // Every byte was read: none became U+FFFD and none was left at the end.
  bool exact = true;
};

// `bytes` in `charset` as UTF-8; a byte that cannot be read becomes U+FFFD and
// an incomplete sequence at the end is dropped. nullopt when iconv does not
// know the charset.
std::optional<Converted> to_utf8(std::string_view bytes, const std::string& charset);

}  // namespace quillon::outgoing
