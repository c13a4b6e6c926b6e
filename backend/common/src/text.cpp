#include "quillon/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace quillon::text {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::uint64_t load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// High bit set in each byte of `word` that is zero.
std::uint64_t zero_bytes(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// High bit set in each byte that is not plain JSON text: >= 0x80, < 0x20, '"' or '\\'.
// Exact for bytes under 0x80; a byte at 0x80 or above marks itself, and a false
// mark only ever follows a true one, which the lowest mark is found before.
std::uint64_t special_bytes(std::uint64_t word) {
  const std::uint64_t control = (word - kOnes * 0x20) & ~word;
  const std::uint64_t quote = zero_bytes(word ^ (kOnes * '"'));
  const std::uint64_t backslash = zero_bytes(word ^ (kOnes * '\\'));
  return (control | quote | backslash | word) & kHighs;
}

unsigned char byte_at(std::string_view s, std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// utf8_sequence_length, with the bytes that begin no character decided here:
// in a body that is no text they are most of those at 0x80 and above.
std::size_t sequence_length_at(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  if (c < 0xC2 || c > 0xF4) return 0;
  return utf8_sequence_length(s, at);
}

}  // namespace

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> percent_decode(std::string_view text, bool plus_as_space, BadEscape on_bad) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      if (on_bad == BadEscape::reject) return std::nullopt;
      out += c;
    } else if (c == '+' && plus_as_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t utf8_prefix_length(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return bytes.size();
  // A cut before a continuation byte splits a character: step back to its
  // lead byte. More than three continuation bytes is no character at all.
  std::size_t cut = max_bytes;
  for (int steps = 0; steps < 3 && cut > 0; ++steps) {
    if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) return cut;
    --cut;
  }
  if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) return cut;
  return max_bytes;
}

std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
  const unsigned char lead = byte_at(s, at);
  if (at < s.size() && lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte_at(s, at + 1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte_at(s, at + 1);
    const bool ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                    : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                   : continuation(second);
    return ok && continuation(byte_at(s, at + 2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte_at(s, at + 1);
    const bool ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                    : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                   : continuation(second);
    return ok && continuation(byte_at(s, at + 2)) && continuation(byte_at(s, at + 3)) ? 4 : 0;
  }
  return 0;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII eight bytes at a time: most text is nothing else.
    while (i + 8 <= bytes.size() && (load(bytes.data() + i) & kHighs) == 0) i += 8;
    if (i == bytes.size()) break;
    const std::size_t length = utf8_sequence_length(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::size_t sanitized_utf8_size(std::string_view bytes) {
  std::size_t size = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t ascii = i;
    while (i + 8 <= bytes.size() && (load(bytes.data() + i) & kHighs) == 0) i += 8;
    size += i - ascii;
    if (i == bytes.size()) break;
    const std::size_t length = sequence_length_at(bytes, i);
    size += length == 0 ? 3 : length;
    i += length == 0 ? 1 : length;
  }
  return size;
}

std::string sanitize_utf8(std::string_view bytes) {
  // Sized first: a body of megabytes is not grown through copies.
  const std::size_t size = sanitized_utf8_size(bytes);
  if (size == bytes.size()) return std::string(bytes);
  std::string out;
  out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
    char* p = buffer;
    for (std::size_t i = 0; i < bytes.size();) {
      // Eight ASCII bytes, or one: copies of a fixed size, as the runs in a
      // body that is no text are short.
      if (i + 8 <= bytes.size() && (load(bytes.data() + i) & kHighs) == 0) {
        std::memcpy(p, bytes.data() + i, 8);
        p += 8;
        i += 8;
        continue;
      }
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        *p++ = bytes[i++];
        continue;
      }
      const std::size_t length = sequence_length_at(bytes, i);
      if (length == 0) {
        std::memcpy(p, "\xEF\xBF\xBD", 3);
        p += 3;
        ++i;
      } else {
        std::memcpy(p, bytes.data() + i, length);
        p += length;
        i += length;
      }
    }
    return static_cast<std::size_t>(p - buffer);
  });
  return out;
}

bool is_sanitized_form(std::string_view bytes, std::string_view text) {
  // One pass: each piece the bytes make is compared where it would stand.
  if (text.size() < bytes.size() || text.size() / 3 > bytes.size()) return false;
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::size_t t = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t ascii = i;
    while (i + 8 <= bytes.size() && (load(bytes.data() + i) & kHighs) == 0) i += 8;
    if (text.substr(t, i - ascii) != bytes.substr(ascii, i - ascii)) return false;
    t += i - ascii;
    if (i == bytes.size()) break;
    const std::size_t length = sequence_length_at(bytes, i);
    const std::string_view expected = length == 0 ? kReplacement : bytes.substr(i, length);
    if (text.substr(t, expected.size()) != expected) return false;
    t += expected.size();
    i += length == 0 ? 1 : length;
  }
  return t == text.size();
}

std::size_t utf8_whole_prefix(std::string_view bytes) {
  // Only a lead byte among the last three can begin a character that runs
  // past the end; every other byte there is decided by what precedes it.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (continuation(c)) continue;
    const std::size_t wanted = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    return wanted > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

std::size_t json_plain_run(std::string_view bytes, std::size_t at) {
  std::size_t i = at;
  // Eight bytes at a time; the first mark in memory is the lowest one only on
  // a little-endian machine.
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= bytes.size()) {
      if (const std::uint64_t marks = special_bytes(load(bytes.data() + i))) {
        return i + static_cast<std::size_t>(std::countr_zero(marks)) / 8 - at;
      }
      i += 8;
    }
  }
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    ++i;
  }
  return i - at;
}

}  // namespace quillon::text
