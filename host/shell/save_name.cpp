/*
 * Appends the filter's first extension to a chosen save name that has none, unless that extension
 * is empty or "*".
 */
#include "shell/save_name.h"

#include <filesystem>

namespace quillon::shell {

std::string with_filter_extension(const std::string& chosen, const std::vector<std::string>& extensions) {
  if (extensions.empty() || extensions.front().empty() || extensions.front() == "*") return chosen;
  const std::string name = std::filesystem::path(chosen).filename().string();
  // ".profile" is a name, not an extension.
  const auto dot = name.rfind('.');
  // Only the final name counts, so "dir.v1/notes" still gains one.
  if (name.empty() || (dot != std::string::npos && dot > 0)) return chosen;
  return chosen + "." + extensions.front();
}

}  // namespace quillon::shell
