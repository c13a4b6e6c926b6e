/*
 * Decides whether the page may write a requested absolute path, and which real path to write.
 * Scope entries are parsed once into allow and deny rules, each a base path with a depth. Paths
 * the user picked in the save dialog are added later to a set guarded by the mutex. resolve checks
 * the user's choices and the allow rules, then refuses on any deny rule, on an unreadable deny
 * entry or on the app's own folders, then handles symbolic links and folders.
 */
#include "shell/write_scope.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

// Compares whole components, and the path must be strictly longer: with root /a/b, the path /a/b/c
// is below it, /a/b is not, and /a/bc is not because "bc" differs from "b".
bool below(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();  // the folder itself is no file below it
}

// Looks only at the first character: ".ssh" is hidden, "a.ssh" is not.
bool hidden(const fs::path& name) { return name.native().starts_with('.'); }

// Some name of `path` below `root` begins with a dot.
bool hidden_below(const fs::path& path, const fs::path& root) {
  // Skips as many components as `root` has, so it expects `path` to be below `root`; matches calls
  // it only after below() held.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) ++p;
  for (; p != path.end(); ++p)
    if (hidden(*p)) return true;
  return false;
}

// The real folder of the target joined with its name; nothing if the folder
// does not exist.
std::optional<fs::path> real_target(const fs::path& normal) {
  std::error_code ec;
  // Only the parent is canonicalized, so the final name need not exist and a link at that name is
  // not followed: /x/../y/f, with /y a link to /z, gives /z/f.
  fs::path folder = fs::canonical(normal.parent_path(), ec);
  if (ec) return std::nullopt;
  return folder / normal.filename();
}

constexpr const char* kOutside = "the path is outside the folders the app may write to";

// A path as it really is; one that does not exist yet in its real folder,
// or as it is written.
fs::path real_or_normal(const fs::path& path) {
  std::error_code ec;
  // An existing path has all its links followed; otherwise its real folder plus its name;
  // otherwise its lexical form.
  fs::path real = fs::canonical(path, ec);
  if (!ec) return real;
  const fs::path normal = path.lexically_normal();
  return real_target(normal).value_or(normal);
}

}  // namespace

WriteScope::Parsed WriteScope::rule_of(const config::Value& entry, const ScopeFolder& folder_of) {
  const config::Value* text = &entry;
  if (entry.is_object()) {
    auto path = entry.find("path");
    if (path == entry.end()) return {};
    text = &*path;
  }
  if (!text->is_string()) return {};
  std::string pattern = text->get<std::string>();
  Depth depth = Depth::Exact;
  if (pattern.ends_with("/**")) {
    depth = Depth::Any;
    pattern.resize(pattern.size() - 3);
  } else if (pattern.ends_with("/*")) {
    depth = Depth::Children;
    pattern.resize(pattern.size() - 2);
  }
  // Any wildcard left in the middle makes the entry unreadable rather than taken literally.
  if (pattern.find_first_of("*?[]{}") != std::string::npos) return {};
  fs::path base;
  if (pattern.starts_with("$")) {
    const auto slash = pattern.find('/');
    auto folder = folder_of(std::string_view(pattern).substr(0, slash));
    if (!folder) return {true, std::nullopt};  // a folder this user has not
    base = *folder;
    if (slash != std::string::npos) base /= pattern.substr(slash + 1);
  } else {
    base = pattern;
  }
  if (!base.is_absolute()) return {};
  return {true, Rule{real_or_normal(base), depth}};
}

WriteScope::WriteScope(const config::Scope& scope, const ScopeFolder& folder_of, std::vector<fs::path> own_folders)
    : own_folders_(std::move(own_folders)) {
  for (const auto& entry : scope.allow) {
    auto parsed = rule_of(entry, folder_of);
    if (!parsed.rule) continue;
    const Rule& rule = *parsed.rule;
    std::error_code ec;
    // An exact rule needs its parent folder to exist, a wildcard rule its base folder; otherwise
    // the rule is dropped.
    if (fs::is_directory(rule.depth == Depth::Exact ? rule.base.parent_path() : rule.base, ec)) allow_.push_back(rule);
  }
  for (const auto& entry : scope.deny) {
    auto parsed = rule_of(entry, folder_of);
    // An unreadable deny entry refuses every path; a variable with no folder adds no rule and
    // refuses nothing.
    if (!parsed.readable) deny_all_ = true;
    if (parsed.rule) deny_.push_back(*parsed.rule);
  }
}

bool WriteScope::matches(const std::vector<Rule>& rules, const fs::path& real, bool hidden_wild) {
  for (const auto& rule : rules) {
    switch (rule.depth) {
      case Depth::Any:
        if (below(real, rule.base) && (hidden_wild || !hidden_below(real, rule.base))) return true;
        break;
      case Depth::Children:
        if (real.parent_path() == rule.base && (hidden_wild || !hidden(real.filename()))) return true;
        break;
      case Depth::Exact:
        if (real == rule.base) return true;
        break;
    }
  }
  return false;
}

void WriteScope::allow_chosen(const fs::path& path) {
  if (!path.is_absolute()) return;
  fs::path normal = path.lexically_normal();
  std::lock_guard lock(mutex_);
  // Both the lexical form and the form with a real folder are stored, so resolve finds the choice
  // under either spelling.
  chosen_.insert(normal);
  if (auto real = real_target(normal)) chosen_.insert(*real);
}

bool WriteScope::own(const fs::path& real) const {
  for (const auto& folder : own_folders_) {
    if (folder.empty() || !folder.is_absolute()) continue;
    // Resolved on each call, so a folder created after start-up is still refused.
    const fs::path base = real_or_normal(folder);
    if (real == base || below(real, base)) return true;
  }
  return false;
}

bool WriteScope::chosen(const fs::path& normal) const {
  std::lock_guard lock(mutex_);
  return chosen_.contains(normal);
}

std::expected<fs::path, std::string> WriteScope::resolve(const fs::path& requested) const {
  if (requested.empty() || !requested.is_absolute()) return std::unexpected("the path must be absolute");
  const fs::path normal = requested.lexically_normal();
  const std::string name = normal.filename().string();
  // "/" has an empty file name, and so does "/a/." once normalized to "/a/".
  if (name.empty() || name == "." || name == "..") return std::unexpected("the path names no file");
  auto real = real_target(normal);
  if (!real) return std::unexpected("the folder of " + name + " does not exist");

  const bool user_chose = chosen(normal);
  // A choice under either form allows the path; otherwise the allow rules apply, whose wildcards
  // skip names beginning with a dot.
  const bool allowed = user_chose || chosen(*real) || matches(allow_, *real, false);
  if (!allowed || deny_all_ || matches(deny_, *real, true) || own(*real)) return std::unexpected(kOutside);

  struct stat st {};
  // lstat does not follow the link. Only a choice of this exact lexical path lets a link through;
  // then its final target is checked against the own folders again, since the link may point into
  // them.
  if (::lstat(real->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!user_chose) return std::unexpected(name + " is a symbolic link");
    std::error_code ec;
    fs::path final_target = fs::canonical(*real, ec);
    if (ec) return std::unexpected(name + " is a symbolic link to nothing");
    if (own(final_target)) return std::unexpected(kOutside);
    return final_target;
  }
  // Refused only when something already exists there as a folder; a missing file passes.
  if (::lstat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::unexpected(name + " is a folder");
  return *real;
}

}  // namespace quillon::shell
