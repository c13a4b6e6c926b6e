#pragma once
// The file name a save dialog answers, completed from the filter the user
// picked.

#include <string>
#include <vector>

namespace quillon::shell {

// `chosen` with "." and the filter's first extension appended when the
// file's name has no extension; unchanged otherwise or without extensions.
std::string with_filter_extension(const std::string& chosen, const std::vector<std::string>& extensions);

}  // namespace quillon::shell
