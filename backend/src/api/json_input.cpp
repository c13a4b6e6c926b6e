#include "api/json_input.hpp"

#include <string>
#include <utility>
#include <vector>

namespace quillon::api {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document with a depth count in front: the parse stops at the
// first container past the limit, before anything deeper is built. Strings are
// moved out of the lexer, and the outermost object starts with room for its
// members: they sit in one vector, which copies them (a long body among them)
// each time it grows.
class DepthLimited {
 public:
  explicit DepthLimited(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool value) { return add(value); }
  bool number_integer(Json::number_integer_t value) { return add(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
  bool string(Json::string_t& value) { return add(std::move(value)); }
  bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
  bool key(Json::string_t& value) {
    member_ = &(*stack_.back())[std::move(value)];
    return true;
  }
  bool start_object(std::size_t) {
    if (!enter()) return false;
    Json* object = place(Json::object());
    // Only the outermost: a request's members, where a long body sits.
    if (stack_.empty()) object->get_ref<Json::object_t&>().reserve(kMembersReserved);
    stack_.push_back(object);
    return true;
  }
  bool start_array(std::size_t) {
    if (!enter()) return false;
    stack_.push_back(place(Json::array()));
    return true;
  }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }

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

  static constexpr std::size_t kMembersReserved = 16;

  // Where the next value goes: the root, the member just named, or the end of an array.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool add(Json value) {
    place(std::move(value));
    return true;
  }
  bool leave() {
    --depth_;
    stack_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> stack_;
  Json* member_ = nullptr;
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
