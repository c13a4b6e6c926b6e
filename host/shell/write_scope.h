#pragma once
// Where the page may write files: below a few user folders, plus each path the
// save dialog answered during the run. Checked on the real path of the
// target's folder, so symbolic links and ".." cannot lead out.

#include <expected>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace quillon::shell {

class WriteScope {
 public:
  // Folders that do not exist are left out.
  explicit WriteScope(const std::vector<std::filesystem::path>& roots);

  // The user chose this path in the save dialog.
  void allow_chosen(const std::filesystem::path& path);

  // The path to write to, or the refusal. A target that is itself a
  // symbolic link is refused unless the user chose exactly that path; then
  // the link's final target is written.
  std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& requested) const;

 private:
  bool chosen(const std::filesystem::path& normal) const;
  std::vector<std::filesystem::path> roots_;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> chosen_;  // lexically normal, and as resolved
};

}  // namespace quillon::shell
