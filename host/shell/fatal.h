#pragma once

#include <string_view>

namespace quillon::shell {

// Writes the text and a newline to standard error and ends the process at
// once: no unwinding, no clean-up.
[[noreturn]] void fail_fast(std::string_view text);

}  // namespace quillon::shell
