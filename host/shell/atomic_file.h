#pragma once
// Writing a whole file so that readers see the old contents or the new ones,
// never a part: a temporary file in the same folder, flushed, then renamed
// over the target.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillon::shell {

// The error says what failed ("cannot write report.json: No space left on
// device"), naming the file by its name only. A target that exists keeps its
// permission bits; a new one gets the usual 0666 less the umask.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quillon::shell
