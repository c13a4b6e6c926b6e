// Reading the fields of a JSON request body. Getters return what is there and
// remember the first field of the wrong type; the handler checks error() once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/error.hpp"

namespace quillon::api {

class Fields {
 public:
  // The body must hold one JSON object. An empty body counts as {} when allowed.
  static Outcome<Fields> parse(std::string_view body, bool empty_allowed = false);

  // Absent or null: none.
  std::optional<std::string> text(const char* name);
  std::optional<bool> flag(const char* name);
  // An id naming another record. Absent: none; null or "": present but empty.
  std::optional<std::optional<std::string>> reference(const char* name);

  // A text that must be there (and not null).
  std::optional<std::string> required_text(const char* name);
  // The text of a field that holds table rows: empty, or the JSON text of a
  // list of rows (see row_list_fault).
  std::optional<std::string> rows(const char* name);

  const std::optional<ApiError>& error() const { return error_; }

 private:
  explicit Fields(nlohmann::ordered_json object) : object_(std::move(object)) {}
  const nlohmann::ordered_json* find(const char* name) const;
  void wrong_type(const char* name, const char* expected);

  nlohmann::ordered_json object_;
  std::optional<ApiError> error_;
};

// What keeps `list` from being a list of table rows, each an object with a
// text `key`, a text `value` and a boolean `enabled` (other members are kept
// as sent); none when it is one. The page reads every stored row so.
std::optional<std::string> row_list_fault(const nlohmann::ordered_json& list);
inline constexpr const char* kRowsExpected =
    "a JSON list of rows, each an object with a text 'key', a text 'value' and 'enabled' true or false";

// The JSON body of an answer; ordered_json keeps members in the order written.
std::string dump(const nlohmann::ordered_json& value);

}  // namespace quillon::api
