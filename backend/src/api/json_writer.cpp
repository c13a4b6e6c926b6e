#include "api/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "quillon/text.hpp"

namespace quillon::api {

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

void JsonWriter::escaped_key(std::string_view name) {
  if (need_comma_) out_ += ',';
  escape(name);
  out_ += ':';
  need_comma_ = true;
  after_key_ = true;
}

JsonWriter& JsonWriter::value(const nlohmann::ordered_json& json) {
  using Json = nlohmann::ordered_json;
  switch (json.type()) {
    case Json::value_t::object: {
      // The library replaces an invalid sequence as a whole, this writer byte by byte: such a name goes to it.
      for (const auto& [name, member] : json.items()) {
        if (!text::is_valid_utf8(name)) return raw(json.dump(-1, ' ', false, Json::error_handler_t::replace));
      }
      begin_object();
      for (const auto& [name, member] : json.items()) {
        escaped_key(name);
        value(member);
      }
      return end_object();
    }
    case Json::value_t::array:
      begin_array();
      for (const auto& item : json) value(item);
      return end_array();
    case Json::value_t::string: {
      const auto& s = json.get_ref<const std::string&>();
      if (!text::is_valid_utf8(s)) break;
      return text(s);
    }
    case Json::value_t::boolean: return boolean(json.get<bool>());
    case Json::value_t::number_integer: return integer(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      before_value();
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, json.get<std::uint64_t>()).ptr;
      out_.append(digits, end);
      return *this;
    }
    case Json::value_t::null: return null();
    default: break;
  }
  return raw(json.dump(-1, ' ', false, Json::error_handler_t::replace));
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
    if (cut < value.size()) cut = text::utf8_whole_prefix(value.substr(0, cut));
    append_escaped(value.substr(0, cut));
    value.remove_prefix(cut);
    if (out_.size() >= flush_bytes && !flush()) return false;
  }
  out_ += '"';
  return true;
}

JsonWriter& JsonWriter::begin_text() {
  before_value();
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::text_part(std::string_view part) {
  append_escaped(part);
  return *this;
}

JsonWriter& JsonWriter::end_text() {
  out_ += '"';
  return *this;
}

void JsonWriter::escape(std::string_view value) {
  out_ += '"';
  append_escaped(value);
  out_ += '"';
}

namespace {

// What one byte becomes in a JSON string, when that does not depend on the
// bytes after it: itself, its escape, or U+FFFD for a byte that begins no
// character. Length 0: a lead byte, decided with what follows it.
struct Escape {
  char bytes[8];
  unsigned char length;
};

constexpr std::array<Escape, 256> escapes() {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<Escape, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    Escape& e = table[c];
    if (c >= 0xC2 && c <= 0xF4) continue;
    if (c >= 0x80) {
      e = {{'\xEF', '\xBF', '\xBD'}, 3};
    } else if (const char letter = text::json_short_escape(static_cast<unsigned char>(c))) {
      e = {{'\\', letter}, 2};
    } else if (c < 0x20) {
      e = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]}, 6};
    } else {
      e = {{static_cast<char>(c)}, 1};
    }
  }
  return table;
}

constexpr std::array<Escape, 256> kEscapes = escapes();

}  // namespace

void JsonWriter::append_escaped(std::string_view value) {
  const std::size_t start = out_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const std::size_t size = value.size();
  // Room for the worst case (every byte as \u00XX) and a whole table entry
  // past it, trimmed to what was written.
  out_.resize_and_overwrite(start + size * 6 + sizeof(Escape::bytes), [&](char* buffer, std::size_t) {
    char* p = buffer + start;
    for (std::size_t i = 0; i < size;) {
      const Escape& e = kEscapes[bytes[i]];
      // Runs that need no escape are copied whole; in bytes that are no text
      // most are a byte long, and not worth the search.
      if (e.length == 1 && i + 1 < size && kEscapes[bytes[i + 1]].length == 1) {
        const std::size_t run = text::json_plain_run(value, i);
        std::memcpy(p, bytes + i, run);
        p += run;
        i += run;
        continue;
      }
      // Every entry copied whole, without a branch on its kind: in bytes that
      // are no text the kinds come at random.
      if (e.length != 0) {
        std::memcpy(p, e.bytes, sizeof e.bytes);
        p += e.length;
        ++i;
        continue;
      }
      // A lead byte begins a character only with a trail byte after it.
      const bool trailed = i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80;
      if (const std::size_t length = trailed ? text::utf8_sequence_length(value, i) : 0) {
        std::memcpy(p, bytes + i, length);
        p += length;
        i += length;
      } else {
        std::memcpy(p, "\xEF\xBF\xBD", 3);  // a lead byte without its sequence
        p += 3;
        ++i;
      }
    }
    return static_cast<std::size_t>(p - buffer);
  });
}

}  // namespace quillon::api
