#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell {

// Standard Base64 with padding; nothing for text that is not.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quillon::shell
