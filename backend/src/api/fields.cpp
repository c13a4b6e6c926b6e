/*
 * Reads typed fields from a JSON object body. parse accepts only an object, or a blank body when
 * allowed. The getters treat absent and null alike, except reference, which tells them apart. Only
 * the first type error is kept in error_, so a handler can read every field and check once. rows
 * also parses the text it got and checks it with row_list_fault.
 */
#include "api/fields.hpp"

#include "api/json_input.hpp"

namespace quillon::api {

using nlohmann::ordered_json;

Outcome<Fields> Fields::parse(std::string_view body, bool empty_allowed) {
  // Only space, tab, CR and LF count as blank. A blank body that is allowed becomes {}.
  if (empty_allowed && body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return Fields(ordered_json::object());
  }
  auto value = parse_json(body);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(bad_request("The request body must be a JSON object."));
  return Fields(std::move(*value));
}

const ordered_json* Fields::find(const char* name) const {
  auto it = object_.find(name);
  // Null reads the same as absent for text and flag.
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

void Fields::wrong_type(const char* name, const char* expected) {
  // Only the first fault is kept; later ones are dropped.
  if (!error_) error_ = bad_request(std::string("The field '") + name + "' must be " + expected + ".");
}

std::optional<std::string> Fields::text(const char* name) {
  const ordered_json* value = find(name);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    wrong_type(name, "a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> Fields::required_text(const char* name) {
  auto value = text(name);
  // A wrong type already recorded wins over "is required", and so does any earlier fault.
  if (!value && !error_) error_ = bad_request(std::string("The field '") + name + "' is required.");
  return value;
}

std::optional<bool> Fields::flag(const char* name) {
  const ordered_json* value = find(name);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    wrong_type(name, "true or false");
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<std::string> row_list_fault(const ordered_json& list) {
  if (!list.is_array()) return "it is no list";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ordered_json& row = list[i];
    // Rows are numbered from 1 in messages, so list[0] is "row 1".
    const std::string which = "row " + std::to_string(i + 1);
    if (!row.is_object()) return which + " is no object";
    auto member = [&row](const char* name) {
      auto it = row.find(name);
      return it == row.end() ? nullptr : &*it;
    };
    // Only these three members are checked. Any other members of a row are allowed and left alone.
    if (auto* key = member("key"); !key || !key->is_string()) return which + " has no text 'key'";
    if (auto* value = member("value"); !value || !value->is_string()) return which + " has no text 'value'";
    if (auto* enabled = member("enabled"); !enabled || !enabled->is_boolean()) {
      return which + " has no 'enabled' true or false";
    }
  }
  return std::nullopt;
}

std::optional<std::string> Fields::rows(const char* name) {
  auto value = text(name);
  // Absent, null, wrong-typed or empty text returns as it is without parsing. So "" is accepted as
  // no rows.
  if (!value || value->empty()) return value;
  auto fail = [&](const std::string& why) {
    if (!error_)
      error_ = bad_request(std::string("The field '") + name + "' must hold " + kRowsExpected + ": " + why + ".");
    return std::nullopt;
  };
  auto list = parse_json(*value);
  if (!list) return fail("its text is not valid JSON");
  if (auto fault = row_list_fault(*list)) return fail(*fault);
  // Returns the text as sent, not a re-dump, so member order and spacing are kept.
  return value;
}

std::optional<std::optional<std::string>> Fields::reference(const char* name) {
  auto it = object_.find(name);
  if (it == object_.end()) return std::nullopt;
  // Null and "" both mean present but empty, while absence gives none. Example: {"parentId":""}
  // yields an outer value holding nullopt.
  if (it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    wrong_type(name, "a string or null");
    return std::nullopt;
  }
  auto id = it->get<std::string>();
  if (id.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(id)};
}

std::string dump(const ordered_json& value) {
  // An indent of -1 gives compact output, and invalid UTF-8 is replaced rather than throwing.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace quillon::api
