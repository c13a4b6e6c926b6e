#pragma once
// Where the page may write files: what the grants' file-system scope allows
// and does not deny, plus each path the save dialog answered during the run.
// Checked on the real path of the target's folder, so symbolic links and
// ".." cannot lead out.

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
  // (a file directly in it) or nothing (that very path). Allowed folders that
  // do not exist are left out; an allow entry that cannot be read allows
  // nothing, a deny entry that cannot be read denies everything, one of a
  // folder this user has not denies nothing.
  WriteScope(const config::Scope& scope, const ScopeFolder& folder_of);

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
  static bool matches(const std::vector<Rule>& rules, const std::filesystem::path& real);
  bool chosen(const std::filesystem::path& normal) const;

  std::vector<Rule> allow_, deny_;
  bool deny_all_ = false;
  mutable std::mutex mutex_;
  std::set<std::filesystem::path> chosen_;  // lexically normal, and as resolved
};

}  // namespace quillon::shell
