#include "api/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace quillon::api {

namespace {

// 0: copied as is; 1: needs an escape; 2: starts a multi-byte sequence to check.
constexpr auto kClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence starting at `at` (RFC 3629), 0 if none.
std::size_t utf8_sequence(std::string_view s, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned char { return at + i < s.size() ? s[at + i] : 0; };
  unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(byte(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned char second = byte(1);
    bool ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
              : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                             : continuation(second);
    return ok && continuation(byte(2)) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned char second = byte(1);
    bool ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
              : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                             : continuation(second);
    return ok && continuation(byte(2)) && continuation(byte(3)) ? 4 : 0;
  }
  return 0;
}

}  // namespace

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  need_comma_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (need_comma_) out_ += ',';
  out_ += '"';
  out_ += name;
  out_ += "\":";
  need_comma_ = true;
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::text(std::string_view value) {
  before_value();
  escape(value);
  return *this;
}

JsonWriter& JsonWriter::text_or_null(const std::optional<std::string>& value) { return value ? text(*value) : null(); }

JsonWriter& JsonWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  before_value();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

bool JsonWriter::long_text(std::string_view value, std::size_t flush_bytes, const std::function<bool()>& flush) {
  before_value();
  out_ += '"';
  // Slices end before a lead byte, so no character is split between two.
  const std::size_t slice = std::max<std::size_t>(flush_bytes / 6, 16);
  while (!value.empty()) {
    std::size_t cut = std::min(slice, value.size());
    for (int back = 0; back < 3 && cut < value.size() && cut > 1 && (value[cut] & 0xC0) == 0x80; ++back) --cut;
    append_escaped(value.substr(0, cut));
    value.remove_prefix(cut);
    if (out_.size() >= flush_bytes && !flush()) return false;
  }
  out_ += '"';
  return true;
}

void JsonWriter::escape(std::string_view value) {
  out_ += '"';
  append_escaped(value);
  out_ += '"';
}

void JsonWriter::append_escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out_.size();
  // Room for the worst case (every byte as \u00XX), trimmed to what was written.
  out_.resize_and_overwrite(start + value.size() * 6, [&](char* buffer, std::size_t) {
    char* p = buffer + start;
    for (std::size_t i = 0; i < value.size();) {
      unsigned char c = value[i];
      if (kClass[c] == 0) {
        *p++ = static_cast<char>(c);
        ++i;
        continue;
      }
      if (kClass[c] == 2) {
        if (std::size_t length = utf8_sequence(value, i)) {
          std::memcpy(p, value.data() + i, length);
          p += length;
          i += length;
        } else {
          std::memcpy(p, "\xEF\xBF\xBD", 3);  // a byte that begins no valid sequence
          p += 3;
          ++i;
        }
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = kHex[c >> 4];
          *p++ = kHex[c & 0xF];
      }
      ++i;
    }
    return static_cast<std::size_t>(p - buffer);
  });
}

}  // namespace quillon::api
