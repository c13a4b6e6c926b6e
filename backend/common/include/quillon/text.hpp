// Text helpers that the transport and the outgoing client both need.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::text {

// ASCII case-insensitive comparison, as HTTP names and tokens are compared.
bool iequals(std::string_view a, std::string_view b);

enum class BadEscape { reject, keep };

// Decodes %XX and, when asked, '+' as a space. A "%" not followed by two hex
// digits gives nullopt (reject) or stays as written (keep).
std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space,
                                          BadEscape on_bad = BadEscape::reject);

// The longest prefix of at most `max_bytes` that does not end inside a UTF-8
// character; `bytes` should hold at least one byte past the cut if it has it.
std::size_t utf8_prefix_length(std::string_view bytes, std::size_t max_bytes);

// Length of the well-formed UTF-8 sequence (RFC 3629) starting at `at`, 0 if none.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);
bool is_valid_utf8(std::string_view bytes);
// The size of `bytes` once each invalid sequence is replaced by U+FFFD (three
// bytes for each byte that starts no character); bytes.size() when valid.
std::size_t sanitized_utf8_size(std::string_view bytes);
// `bytes` with each invalid sequence replaced so.
std::string sanitize_utf8(std::string_view bytes);
// Whether `text` is `bytes` sanitized so, found without making that copy.
bool is_sanitized_form(std::string_view bytes, std::string_view text);
// The longest prefix of `bytes` that a cut after it splits no character that
// bytes still to come may complete; what follows it is at most three bytes.
std::size_t utf8_whole_prefix(std::string_view bytes);

// How many bytes from `at` on are ASCII that a JSON string holds as they are
// (no quote, backslash or control character): the runs escaping copies whole.
std::size_t json_plain_run(std::string_view bytes, std::size_t at);

// How a JSON string here holds an ASCII byte that is not plain: the letter of its
// two-byte escape ('n' for "\n"), or 0 for a control character without one, which
// goes as \u00XX. The writer escapes by this rule and the display cut counts by it.
constexpr char json_short_escape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

// What one byte costs in a JSON string at least: 1, 2 with a short escape, 6 as
// \u00XX (a byte of an invalid sequence costs the 3 of U+FFFD, counted apart).
constexpr unsigned json_escaped_weight(unsigned char c) {
  if (c >= 0x20 && c != '"' && c != '\\') return 1;
  return json_short_escape(c) != 0 ? 2 : 6;
}

}  // namespace quillon::text
