// Byte and text encodings shared by the body builder, the signers and the
// response reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillon/text.hpp"

namespace quillon::outgoing {

using Pair = std::pair<std::string, std::string>;

std::string base64_encode(std::string_view bytes);
// The URL-safe alphabet without padding (JWS).
std::string base64_url_encode(std::string_view bytes);
// Either alphabet, padding optional; nullopt when the text is not Base64.
std::optional<std::string> base64_decode(std::string_view text);

// RFC 3986: everything but ALPHA / DIGIT / "-" / "." / "_" / "~" as %XX.
std::string percent_encode(std::string_view text);
// %XX decoded (and "+" as a space when asked); a stray "%" stays as it is.
std::string percent_decode(std::string_view text, bool plus_as_space);

// application/x-www-form-urlencoded serialisation of one name or value.
std::string form_encode(std::string_view text);
std::string form_encode_pairs(const std::vector<Pair>& pairs);
// "a=1&b=2" split and decoded as a form; empty names are kept.
std::vector<Pair> form_decode_pairs(std::string_view text);

using text::is_valid_utf8;
using text::sanitized_utf8_size;
// Invalid sequences become U+FFFD, so the text always serialises as JSON.
std::string sanitize_utf8(std::string_view bytes);
using text::utf8_prefix_length;
// The longest prefix, ending on a character, whose size as a JSON string's
// contents (escapes counted, an invalid byte as U+FFFD) is at most `max_escaped`.
std::size_t json_escaped_prefix_length(std::string_view bytes, std::uint64_t max_escaped);
using text::json_escaped_weight;

// The sum of json_escaped_weight over `bytes`.
std::uint64_t json_least_escaped_size(std::string_view bytes);

struct DataUrl {
  std::string media_type;  // as written, parameters included; may be empty
  std::string bytes;
};
// RFC 2397 "data:[<mediatype>][;base64],<data>".
std::optional<DataUrl> parse_data_url(std::string_view text);

using quillon::text::iequals;
std::string to_lower(std::string_view text);
std::string trim(std::string_view text);

}  // namespace quillon::outgoing
