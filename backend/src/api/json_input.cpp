#include "api/json_input.hpp"

#include <string>

namespace quillon::api {

namespace {

using Json = nlohmann::ordered_json;

// The library's DOM builder with a depth count in front: the parse stops at the
// first container past the limit, before anything deeper is built.
class DepthLimited {
 public:
  explicit DepthLimited(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
  bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    // 406 is the library's "number overflow"; its message would quote the input.
    error_ = error.id == 406
                 ? "The request body holds a number too large to represent (at byte " + std::to_string(position) + ")."
                 : "The request body is not valid JSON (error at byte " + std::to_string(position) + ").";
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (++depth_ <= kMaxJsonDepth) return true;
    error_ = "The request body nests JSON deeper than " + std::to_string(kMaxJsonDepth) + " levels.";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  std::string error_;
};

}  // namespace

Outcome<Json> parse_json(std::string_view text) {
  Json value;
  DepthLimited reader(value);
  if (!Json::sax_parse(text, &reader) || !reader.error().empty()) {
    return std::unexpected(
        bad_request(reader.error().empty() ? "The request body is not valid JSON." : reader.error()));
  }
  return value;
}

}  // namespace quillon::api
