// Byte and text encodings shared by the body builder, the signers and the
// response reader.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace outgoing {

using Pair = std::pair<std::string, std::string>;

std::string base64Encode(std::string_view bytes);
// The URL-safe alphabet without padding (JWS).
std::string base64UrlEncode(std::string_view bytes);
// Either alphabet, padding optional; nullopt when the text is not Base64.
std::optional<std::string> base64Decode(std::string_view text);

// RFC 3986: everything but ALPHA / DIGIT / "-" / "." / "_" / "~" as %XX.
std::string percentEncode(std::string_view text);
// %XX decoded (and "+" as a space when asked); a stray "%" stays as it is.
std::string percentDecode(std::string_view text, bool plusAsSpace);

// application/x-www-form-urlencoded serialisation of one name or value.
std::string formEncode(std::string_view text);
std::string formEncodePairs(const std::vector<Pair>& pairs);
// "a=1&b=2" split and decoded as a form; empty names are kept.
std::vector<Pair> formDecodePairs(std::string_view text);

bool isValidUtf8(std::string_view bytes);
// Invalid sequences become U+FFFD, so the text always serialises as JSON.
std::string sanitizeUtf8(std::string_view bytes);
// The longest prefix of at most `maxBytes` that does not end inside a
// character; `bytes` should hold at least one byte past the cut if it has it.
std::size_t utf8PrefixLength(std::string_view bytes, std::size_t maxBytes);

struct DataUrl {
  std::string mediaType;  // as written, parameters included; may be empty
  std::string bytes;
};
// RFC 2397 "data:[<mediatype>][;base64],<data>".
std::optional<DataUrl> parseDataUrl(std::string_view text);

bool iequals(std::string_view a, std::string_view b);
std::string toLower(std::string_view text);
std::string trim(std::string_view text);

}  // namespace outgoing
