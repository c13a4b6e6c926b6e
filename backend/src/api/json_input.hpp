// The one reader of callers' JSON texts. Every route parses through it, so a
// body cannot nest deeper than the code that walks or copies it can follow.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/error.hpp"

namespace quillon::api {

// Deeper trees are refused as they are read: walks and copies of a parsed
// value recurse, some on small transfer-thread stacks.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The value the text holds, or a 400 that says what is wrong (a syntax error's
// byte, a number out of range, the nesting limit), never quoting the text.
Outcome<nlohmann::ordered_json> parse_json(std::string_view text);

// The same value; the outermost object's member `name`, when it holds a long
// string, is read apart from the rest, without the general parser's cost per byte.
Outcome<nlohmann::ordered_json> parse_json_with_long_text(std::string_view text, std::string_view name);

}  // namespace quillon::api
