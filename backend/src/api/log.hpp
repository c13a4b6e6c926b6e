// One line per event on standard error. Callers pass no secrets: no header
// values, no bodies, no auth fields.
#pragma once

#include <string_view>

namespace quillon::api {

void log_line(std::string_view text);

}  // namespace quillon::api
