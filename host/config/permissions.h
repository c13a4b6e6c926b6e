#pragma once
// Named permissions of the shell's core groups and of the registered plugins,
// and their resolution into the command table that the ACL check reads.

#include <nlohmann/json.hpp>

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::config {

using Value = nlohmann::json;  // null, bool, number, text, list or map

struct Permission {
  std::string name;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<Value>> scope_allow;
  std::optional<std::vector<Value>> scope_deny;
};

struct PermissionSet {
  std::string name;
  std::string description;
  std::vector<std::string> permissions;  // names in the same namespace, or full identifiers
};

struct Namespace {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

// "core", "core:app", ..., "dialog", "fs", "shell", "updater", "window-state".
using PermissionCatalogue = std::map<std::string, Namespace>;

PermissionCatalogue build_permission_catalogue();

// The namespaces in the order they are built.
const std::vector<std::string>& catalogue_namespaces();

// A capability names permissions as "namespace:name"; an entry may carry its
// own scope (the fs group's folders).
struct CapabilityPermission {
  std::string identifier;
  std::vector<Value> allow;
  std::vector<Value> deny;
};

enum class ContentKind { Local, Remote };

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // label patterns
  std::vector<std::string> webviews;
  ContentKind content = ContentKind::Local;
  std::vector<CapabilityPermission> permissions;
};

struct CommandKey {
  std::string group;  // namespace without "core:", e.g. "window", "fs"
  std::string command;
  ContentKind content = ContentKind::Local;
  auto operator<=>(const CommandKey&) const = default;
};

struct ResolvedCommand {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
};

struct Scope {
  std::vector<Value> allow;
  std::vector<Value> deny;
};

struct ResolvedGrants {
  std::map<CommandKey, ResolvedCommand> allowed;
  std::map<CommandKey, ResolvedCommand> denied;
  std::map<std::string, Scope> group_scopes;  // keyed by group

  bool allows(std::string_view group, std::string_view command, std::string_view window_label,
              ContentKind content) const;
};

// The group that commands of a namespace belong to: "core:window" -> "window".
std::string group_of_namespace(std::string_view ns);

std::expected<ResolvedGrants, std::string> resolve_capabilities(const PermissionCatalogue& catalogue,
                                                                const std::vector<Capability>& capabilities);

// What one identifier ("core:default", "fs:allow-app-read-recursive", ...)
// grants, group by group. Scopes are group-wide.
struct GroupGrant {
  std::vector<std::string> allow;  // sorted, unique
  std::vector<std::string> deny;
  std::vector<Value> scope_allow;
  std::vector<Value> scope_deny;
};
using Expansion = std::map<std::string, GroupGrant>;

std::expected<Expansion, std::string> expand_permission(const PermissionCatalogue& catalogue,
                                                        std::string_view identifier);

}  // namespace quillon::config
