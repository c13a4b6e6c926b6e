/*
 * Expands permission identifiers against a catalogue of namespaces and folds capabilities into
 * allow and deny command tables. expand_permission splits "ns:name", then expand_into recursively
 * walks default sets, named sets and single permissions, collecting command names per group and
 * scope values in visit order. resolve_capabilities merges each expansion into ResolvedGrants,
 * attaching the capability's window and webview patterns. ResolvedGrants::allows answers one
 * lookup, with deny checked before allow.
 */
#include "config/permissions.h"

#include <fnmatch.h>

#include <algorithm>
#include <set>

namespace quillon::config {
namespace {

constexpr int kMaxDepth = 8;  // sets nest at most two levels; deeper means a cycle

struct Parts {
  std::string ns;
  std::string name;
};

// Splits at the last colon, so "core:window:allow-close" gives namespace "core:window" and name
// "allow-close"; no colon, an empty namespace or an empty name is an error.
std::expected<Parts, std::string> split_identifier(std::string_view identifier) {
  auto colon = identifier.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == identifier.size())
    return std::unexpected("malformed permission identifier " + std::string(identifier));
  return Parts{std::string(identifier.substr(0, colon)), std::string(identifier.substr(colon + 1))};
}

// Command names gather in sets per group, so overlaps between sets collapse and the final lists
// come out sorted; out holds scopes until the lists are copied in.
struct Collector {
  std::map<std::string, std::set<std::string>> allow, deny;
  Expansion out;
};

std::expected<void, std::string> expand_into(const PermissionCatalogue& catalogue, const std::string& ns,
                                             const std::string& name, Collector& acc, int depth);

std::expected<void, std::string> expand_entry(const PermissionCatalogue& catalogue, const std::string& ns,
                                              const std::string& entry, Collector& acc, int depth) {
  // An entry without a colon names something in the current namespace; one with a colon may reach
  // another namespace. Both add one level of depth.
  if (entry.find(':') == std::string::npos) return expand_into(catalogue, ns, entry, acc, depth + 1);
  auto parts = split_identifier(entry);
  if (!parts) return std::unexpected(parts.error());
  return expand_into(catalogue, parts->ns, parts->name, acc, depth + 1);
}

std::expected<void, std::string> expand_list(const PermissionCatalogue& catalogue, const std::string& ns,
                                             const std::vector<std::string>& entries, Collector& acc, int depth) {
  for (const auto& entry : entries)
    if (auto r = expand_entry(catalogue, ns, entry, acc, depth); !r) return r;
  return {};
}

std::expected<void, std::string> expand_into(const PermissionCatalogue& catalogue, const std::string& ns,
                                             const std::string& name, Collector& acc, int depth) {
  // Depth is 0 for the requested identifier and grows by one per entry followed, so a set reaching
  // itself fails once depth passes 8 instead of recursing without end.
  if (depth > kMaxDepth) return std::unexpected("permission set cycle at " + ns + ":" + name);
  auto nsit = catalogue.find(ns);
  if (nsit == catalogue.end()) return std::unexpected("unknown permission namespace " + ns);
  const Namespace& space = nsit->second;
  // "default" is checked before permissions and sets, so a permission or set named "default" is
  // never reached.
  if (name == "default") return expand_list(catalogue, ns, space.default_set.permissions, acc, depth);
  if (auto p = space.permissions.find(name); p != space.permissions.end()) {
    // Touching acc.out[group] creates the group even for a permission with no commands or scopes,
    // so it still appears in the expansion.
    const std::string group = group_of_namespace(ns);
    GroupGrant& grant = acc.out[group];
    acc.allow[group].insert(p->second.allow.begin(), p->second.allow.end());
    acc.deny[group].insert(p->second.deny.begin(), p->second.deny.end());
    if (p->second.scope_allow)
      grant.scope_allow.insert(grant.scope_allow.end(), p->second.scope_allow->begin(), p->second.scope_allow->end());
    if (p->second.scope_deny)
      grant.scope_deny.insert(grant.scope_deny.end(), p->second.scope_deny->begin(), p->second.scope_deny->end());
    return {};
  }
  if (auto s = space.sets.find(name); s != space.sets.end())
    return expand_list(catalogue, ns, s->second.permissions, acc, depth);
  return std::unexpected("unknown permission " + ns + ":" + name);
}

void merge_unique(std::vector<std::string>& into, const std::vector<std::string>& more) {
  for (const auto& m : more)
    if (std::ranges::find(into, m) == into.end()) into.push_back(m);
}

}  // namespace

// Only a leading "core:" is stripped; "fs" stays "fs", and plain "core" has no colon after it and
// stays "core".
std::string group_of_namespace(std::string_view ns) {
  constexpr std::string_view core = "core:";
  return std::string(ns.starts_with(core) ? ns.substr(core.size()) : ns);
}

std::expected<Expansion, std::string> expand_permission(const PermissionCatalogue& catalogue,
                                                        std::string_view identifier) {
  auto parts = split_identifier(identifier);
  if (!parts) return std::unexpected(parts.error());
  Collector acc;
  if (auto r = expand_into(catalogue, parts->ns, parts->name, acc, 0); !r) return std::unexpected(r.error());
  for (auto& [group, grant] : acc.out) {
    grant.allow.assign(acc.allow[group].begin(), acc.allow[group].end());
    grant.deny.assign(acc.deny[group].begin(), acc.deny[group].end());
  }
  return std::move(acc.out);
}

std::expected<ResolvedGrants, std::string> resolve_capabilities(const PermissionCatalogue& catalogue,
                                                                const std::vector<Capability>& capabilities) {
  ResolvedGrants grants;
  for (const Capability& cap : capabilities) {
    for (const CapabilityPermission& entry : cap.permissions) {
      auto expansion = expand_permission(catalogue, entry.identifier);
      if (!expansion) return std::unexpected(cap.identifier + ": " + expansion.error());
      for (const auto& [group, grant] : *expansion) {
        auto record = [&](std::map<CommandKey, ResolvedCommand>& table, const std::vector<std::string>& commands) {
          for (const auto& command : commands) {
            // The key includes the capability's content kind, so local and remote grants stay
            // separate; several entries granting one command accumulate their patterns.
            ResolvedCommand& rc = table[CommandKey{group, command, cap.content}];
            merge_unique(rc.windows, cap.windows);
            merge_unique(rc.webviews, cap.webviews);
          }
        };
        record(grants.allowed, grant.allow);
        record(grants.denied, grant.deny);
        if (!grant.scope_allow.empty() || !grant.scope_deny.empty()) {
          Scope& scope = grants.group_scopes[group];
          scope.allow.insert(scope.allow.end(), grant.scope_allow.begin(), grant.scope_allow.end());
          scope.deny.insert(scope.deny.end(), grant.scope_deny.begin(), grant.scope_deny.end());
        }
      }
      // Scope values given in the capability belong to the named namespace's group.
      if (!entry.allow.empty() || !entry.deny.empty()) {
        // The identifier has already expanded without error, so it holds a colon, and the last one
        // splits it as split_identifier does.
        auto colon = entry.identifier.rfind(':');
        Scope& scope = grants.group_scopes[group_of_namespace(entry.identifier.substr(0, colon))];
        scope.allow.insert(scope.allow.end(), entry.allow.begin(), entry.allow.end());
        scope.deny.insert(scope.deny.end(), entry.deny.begin(), entry.deny.end());
      }
    }
  }
  return grants;
}

bool ResolvedGrants::allows(std::string_view group, std::string_view command, std::string_view window_label,
                            ContentKind content) const {
  const CommandKey key{std::string(group), std::string(command), content};
  const std::string label(window_label);
  // Window patterns are fnmatch globs with no flags, so "*" matches any label; webview patterns
  // are not consulted.
  auto matches = [&label](const ResolvedCommand& rc) {
    return std::ranges::any_of(
        rc.windows, [&label](const std::string& pattern) { return fnmatch(pattern.c_str(), label.c_str(), 0) == 0; });
  };
  // A deny only wins if its patterns match this window; a deny for other windows does not block an
  // allow.
  if (auto d = denied.find(key); d != denied.end() && matches(d->second)) return false;
  auto a = allowed.find(key);
  return a != allowed.end() && matches(a->second);
}

}  // namespace quillon::config
