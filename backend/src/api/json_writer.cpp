#include "api/json_writer.hpp"

#include <algorithm>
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

void JsonWriter::append_escaped(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out_.size();
  // Room for the worst case (every byte as \u00XX), trimmed to what was written.
  out_.resize_and_overwrite(start + value.size() * 6, [&](char* buffer, std::size_t) {
    char* p = buffer + start;
    for (std::size_t i = 0; i < value.size();) {
      // Runs that need no escape are copied whole.
      if (const std::size_t run = text::json_plain_run(value, i)) {
        std::memcpy(p, value.data() + i, run);
        p += run;
        i += run;
        continue;
      }
      unsigned char c = value[i];
      if (c >= 0x80) {
        // Bytes that begin no character are decided here: most of them in a body that is no text.
        const bool can_begin = c >= 0xC2 && c <= 0xF4;
        if (std::size_t length = can_begin ? text::utf8_sequence_length(value, i) : 0) {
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
      if (const char letter = text::json_short_escape(c)) {
        *p++ = letter;
      } else {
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
