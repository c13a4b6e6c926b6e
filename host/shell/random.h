#pragma once

#include <cstddef>
#include <string>

namespace quillon::shell {

// Hex text of `bytes` bytes from the system's CSPRNG; aborts if it fails.
std::string random_hex(std::size_t bytes);

}  // namespace quillon::shell
