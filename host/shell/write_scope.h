#pragma once
// Where the page may write files: what the grants' file-system scope allows
// and does not deny, plus each path the save dialog answered during the run,
// never inside the app's own folders. Checked on the real path of the
// target's folder, so symbolic links and ".." cannot lead out.

#include "config/permissions.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::shell {

// The folder a scope variable ("$HOME", "$DOWNLOAD", ...) stands for, or
// nothing when this user has none.
using ScopeFolder = std::function<std::optional<std::filesystem::path>(std::string_view variable)>;

class WriteScope {
 public:
  // Each entry's "path" is a pattern: a variable or an absolute path,
  // optionally followed by more names, then "/**" (any file below it), "/*"
  // (a file directly in it) or nothing (that very path). An allowing "*" or
  // "**" never stands for a name that begins with a dot: dotfiles and
  // dot-folders (shell start-up files, keys, autostart entries) are written
  // only where the pattern itself names them; a denying one stands for every
  // name. Allowed folders that do not exist are left out; an allow entry
  // that cannot be read allows nothing, a deny entry that cannot be read
  // denies everything, one of a folder this user has not denies nothing.
  // Nothing in `own_folders` (the app's data, configuration and cache, and
  // the application itself) or at their paths is ever written, not even
  // where the user chose it.
  WriteScope(const config::Scope& scope, const ScopeFolder& folder_of,
             std::vector<std::filesystem::path> own_folders = {});

  // The user chose this path in the save dialog.
  void allow_chosen(const std::filesystem::path& path);

  // The path to write to, or the refusal. A target that is itself a
  // symbolic link is refused unless the user chose exactly that path; then
  // the link's final target is written. A denied path stays denied.
  std::expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& requested) const;

 private:
  enum class Depth { Exact, Children, Any };
  struct Rule {
    std::filesystem::path base;
    Depth depth;
  };
  struct Parsed {
    bool readable = false;
    std::optional<Rule> rule;  // none for a folder this user has not
  };
  static Parsed rule_of(const config::Value& entry, const ScopeFolder& folder_of);
  // `hidden_wild`: a wildcard also stands for names that begin with a dot.
  static bool matches(const std::vector<Rule>& rules, const std::filesystem::path& real, bool hidden_wild);
  bool own(const std::filesystem::path& real) const;
  bool chosen(const std::filesystem::path& normal) const;

  std::vector<Rule> allow_, deny_;
  std::vector<std::filesystem::path> own_folders_;  // resolved at each check: they may appear later
  bool deny_all_ = false;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> chosen_;  // lexically normal, and as resolved
};

}  // namespace quillon::shell
