// Writes JSON straight into a string, without building a document first: the
// collection and request lists run to megabytes, and a tree of them costs
// several times the writing. Invalid UTF-8 is replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillon::api {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // A member name; names are this service's own and need no escaping.
  JsonWriter& key(std::string_view name);

  JsonWriter& text(std::string_view value);
  JsonWriter& text_or_null(const std::optional<std::string>& value);
  JsonWriter& boolean(bool value);
  JsonWriter& integer(std::int64_t value);
  JsonWriter& null();
  // A long text escaped a slice at a time: `flush` is called whenever the
  // output passes `flush_bytes` and should take what was written (clearing
  // it), so the whole escaped text is never held; false from it stops.
  bool long_text(std::string_view value, std::size_t flush_bytes, const std::function<bool()>& flush);
  // A text written in parts as they come: each part ends where no character
  // is split (text::utf8_whole_prefix), the last one anywhere.
  JsonWriter& begin_text();
  JsonWriter& text_part(std::string_view part);
  JsonWriter& end_text();
  // A value this writer wrote earlier, copied as it stands.
  JsonWriter& raw(std::string_view json);
  // A parsed value, byte for byte as nlohmann's dump() writes it (invalid
  // UTF-8 replaced), without the text of each member made apart first.
  JsonWriter& value(const nlohmann::ordered_json& json);

 private:
  void before_value();
  void escaped_key(std::string_view name);
  void escape(std::string_view value);
  void append_escaped(std::string_view value);

  std::string& out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

}  // namespace quillon::api
