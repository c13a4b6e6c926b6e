#include "shell/write_scope.h"

#include <sys/stat.h>

#include <optional>

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

bool below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();  // the folder itself is no file below it
}

// The real folder of the target joined with its name; nothing if the folder
// does not exist.
std::optional<fs::path> real_target(const fs::path& normal) {
  std::error_code ec;
  fs::path folder = fs::canonical(normal.parent_path(), ec);
  if (ec) return std::nullopt;
  return folder / normal.filename();
}

constexpr const char* kOutside = "the path is outside the folders the app may write to";

}  // namespace

WriteScope::WriteScope(const std::vector<fs::path>& roots) {
  for (const auto& root : roots) {
    std::error_code ec;
    fs::path real = fs::canonical(root, ec);
    if (!ec) roots_.push_back(std::move(real));
  }
}

void WriteScope::allow_chosen(const fs::path& path) {
  if (!path.is_absolute()) return;
  fs::path normal = path.lexically_normal();
  std::lock_guard lock(mutex_);
  chosen_.insert(normal);
  if (auto real = real_target(normal)) chosen_.insert(*real);
}

bool WriteScope::chosen(const fs::path& normal) const {
  std::lock_guard lock(mutex_);
  return chosen_.contains(normal);
}

std::expected<fs::path, std::string> WriteScope::resolve(const fs::path& requested) const {
  if (requested.empty() || !requested.is_absolute()) return std::unexpected("the path must be absolute");
  const fs::path normal = requested.lexically_normal();
  const std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == "..") return std::unexpected("the path names no file");
  auto real = real_target(normal);
  if (!real) return std::unexpected("the folder of " + name + " does not exist");

  const bool user_chose = chosen(normal);
  bool allowed = user_chose || chosen(*real);
  for (const auto& root : roots_) allowed = allowed || below(*real, root);
  if (!allowed) return std::unexpected(kOutside);

  struct stat st {};
  if (::lstat(real->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!user_chose) return std::unexpected(name + " is a symbolic link");
    std::error_code ec;
    fs::path final_target = fs::canonical(*real, ec);
    if (ec) return std::unexpected(name + " is a symbolic link to nothing");
    return final_target;
  }
  if (::lstat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(name + " is a folder");
  return *real;
}

}  // namespace quillon::shell
