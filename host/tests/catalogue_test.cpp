/*
 * Checks the permission catalogue that build_permission_catalogue produces, which is built once
 * and shared through catalogue(). Each of the 15 namespaces is compared against a table of
 * expected counts and default sets. The tests also check that every single-command deny row has a
 * matching allow row, spot-check irregular dialog and fs rows, and expand identifiers through
 * expand_permission into per-group grants. The counts are literals, so adding or removing a
 * permission in the catalogue means updating them.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace quillon::config {
namespace {

const PermissionCatalogue& catalogue() {
  // The function-local static builds the catalogue once, on the first call.
  static const PermissionCatalogue c = build_permission_catalogue();
  return c;
}

// One row of expectations for a namespace: its command, permission and set counts and its default
// set entries in order.
struct NamespaceSize {
  std::string name;
  std::size_t commands;  // distinct commands named by the allow- rows
  std::size_t permissions;
  std::size_t sets;
  std::vector<std::string> default_set;
};

std::vector<NamespaceSize> expected_sizes() {
  // For the larger namespaces, the default set is expected to be every allow- permission, in the
  // catalogue's iteration order.
  auto allow_all = [](const std::string& ns) {
    std::vector<std::string> out;
    for (const auto& [name, p] : catalogue().at(ns).permissions)
      if (name.starts_with("allow-")) out.push_back(name);
    return out;
  };
  // A permission count is twice the command count wherever each command has just an allow row and
  // a deny row, as in core:event with 4 commands and 8 permissions; dialog and fs carry extra
  // rows.
  return {
      {"core",
       0,
       0,
       0,
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
        "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       14,
       28,
       0,
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
        "allow-register-listener", "allow-remove-listener"}},
      {"core:event", 4, 8, 0, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image", 5, 10, 0, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu", 22, 44, 0, allow_all("core:menu")},
      {"core:path", 8, 16, 0, allow_all("core:path")},
      {"core:resources", 1, 2, 0, {"allow-close"}},
      {"core:tray", 11, 22, 0, allow_all("core:tray")},
      {"core:webview",
       18,
       36,
       0,
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size", "allow-internal-toggle-devtools"}},
      {"core:window", 76, 152, 0, {}},  // default set checked by command below
      {"dialog", 3, 10, 0, {"allow-message", "allow-save", "allow-open"}},
      {"fs", 27, 140, 151, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
      {"shell", 5, 10, 0, {"allow-open"}},
      {"updater", 4, 8, 0, {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"window-state", 3, 6, 0, {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
  };
}

TEST(PermissionCatalogue, NamespacesSizesAndDefaultSets) {
  const auto& c = catalogue();
  EXPECT_EQ(c.size(), 15u);
  EXPECT_EQ(catalogue_namespaces().size(), 15u);
  std::size_t permissions = 0, sets = 0;
  for (const auto& row : expected_sizes()) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(c.contains(row.name));
    const Namespace& ns = c.at(row.name);
    EXPECT_EQ(ns.permissions.size(), row.permissions);
    EXPECT_EQ(ns.sets.size(), row.sets);
    EXPECT_EQ(ns.default_set.name, "default");
    EXPECT_EQ(ns.default_set.description, "");
    // The command count comes from the deny lists of the deny- rows, collected into a set so that
    // a command named by several rows counts once.
    std::set<std::string> commands;
    for (const auto& [name, p] : ns.permissions)
      if (name.starts_with("deny-")) commands.insert(p.deny.begin(), p.deny.end());
    EXPECT_EQ(commands.size(), row.commands);
    // A row with an empty expected default set, such as core:window, skips the ordered comparison.
    if (!row.default_set.empty() || row.name == "core") {
      EXPECT_EQ(ns.default_set.permissions, row.default_set);
    }
    // Every default entry names something that exists.
    for (const auto& entry : ns.default_set.permissions) {
      // An entry containing a colon refers to another namespace, so it is not looked up here.
      if (entry.find(':') != std::string::npos) continue;
      EXPECT_TRUE(ns.permissions.contains(entry) || ns.sets.contains(entry)) << entry;
    }
    permissions += ns.permissions.size();
    sets += ns.sets.size();
  }
  // Summed over all 15 rows: 492 permissions and 151 sets, and every one of those sets is in fs.
  EXPECT_EQ(permissions, 492u);
  EXPECT_EQ(sets, 151u);
}

// Only deny rows that name exactly one command are used. The command's underscores become dashes
// to find its allow row, so set_as_app_menu pairs with allow-set-as-app-menu, which must list the
// command and carry no scope.
TEST(PermissionCatalogue, EveryCommandHasItsAllowAndDenyPair) {
  for (const auto& [ns_name, ns] : catalogue()) {
    SCOPED_TRACE(ns_name);
    std::set<std::string> commands;
    for (const auto& [name, p] : ns.permissions)
      if (name.starts_with("deny-") && p.deny.size() == 1) commands.insert(p.deny[0]);
    for (const auto& command : commands) {
      std::string dashed = command;
      std::ranges::replace(dashed, '_', '-');
      ASSERT_TRUE(ns.permissions.contains("allow-" + dashed)) << command;
      const Permission& allow = ns.permissions.at("allow-" + dashed);
      EXPECT_NE(std::ranges::find(allow.allow, command), allow.allow.end()) << command;
      EXPECT_FALSE(allow.scope_allow.has_value());
    }
  }
  // Example from the naming rule.
  EXPECT_EQ(catalogue().at("core:menu").permissions.at("allow-set-as-app-menu").allow,
            std::vector<std::string>{"set_as_app_menu"});
}

// The ask, confirm and message rows of dialog all map to the single message command. Some fs allow
// rows cover several commands, and write-all holds exactly one command more than write-files.
TEST(PermissionCatalogue, IrregularRowsOfDialogAndFs) {
  const auto& dialog = catalogue().at("dialog").permissions;
  for (const char* name : {"allow-ask", "allow-confirm", "allow-message"})
    EXPECT_EQ(dialog.at(name).allow, std::vector<std::string>{"message"}) << name;
  for (const char* name : {"deny-ask", "deny-confirm", "deny-message"})
    EXPECT_EQ(dialog.at(name).deny, std::vector<std::string>{"message"}) << name;

  const auto& fs = catalogue().at("fs").permissions;
  EXPECT_EQ(fs.at("allow-write-file").allow, (std::vector<std::string>{"write_file", "open", "write"}));
  EXPECT_EQ(fs.at("allow-read-text-file-lines").allow,
            (std::vector<std::string>{"read_text_file_lines", "read_text_file_lines_next"}));
  // The fs scope row grants no commands and has no scope entries.
  EXPECT_TRUE(fs.at("scope").allow.empty());
  EXPECT_FALSE(fs.at("scope").scope_allow.has_value());
  EXPECT_EQ(fs.at("write-files").allow.size() + 1, fs.at("write-all").allow.size());
  EXPECT_EQ(*fs.at("scope-home").scope_allow, (std::vector<Value>{{{"path", "$HOME"}}, {{"path", "$HOME/*"}}}));
  EXPECT_EQ(*fs.at("scope-download-index").scope_allow, (std::vector<Value>{{{"path", "$DOWNLOAD"}}}));
  EXPECT_EQ(catalogue().at("fs").sets.at("allow-desktop-write-recursive").permissions,
            (std::vector<std::string>{"write-all", "scope-desktop-recursive"}));
}

TEST(PermissionCatalogue, AppReadRecursiveResolvesToReadAllWithTenFolders) {
  auto expansion = expand_permission(catalogue(), "fs:allow-app-read-recursive");
  ASSERT_TRUE(expansion) << expansion.error();
  ASSERT_EQ(expansion->size(), 1u);
  const GroupGrant& fs = expansion->at("fs");
  std::vector<std::string> read_all = catalogue().at("fs").permissions.at("read-all").allow;
  std::ranges::sort(read_all);
  EXPECT_EQ(fs.allow, read_all);
  std::vector<Value> folders;
  for (const char* v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    folders.push_back({{"path", v}});
    folders.push_back({{"path", std::string(v) + "/**"}});
  }
  EXPECT_EQ(fs.scope_allow, folders);
}

// Across all groups the expansion allows 88 commands, 26 of them for window, and set_size is not
// among those.
TEST(PermissionCatalogue, CoreDefaultYieldsTheEightyEightCoreCommands) {
  auto expansion = expand_permission(catalogue(), "core:default");
  ASSERT_TRUE(expansion) << expansion.error();
  std::size_t total = 0;
  for (const auto& [group, grant] : *expansion) total += grant.allow.size();
  EXPECT_EQ(total, 88u);
  EXPECT_EQ(expansion->at("window").allow.size(), 26u);
  EXPECT_EQ(std::ranges::count(expansion->at("window").allow, "set_size"), 0);
}

TEST(PermissionCatalogue, UnknownIdentifiersAreErrors) {
  // An unknown command, an unknown namespace, a bare default with no namespace and an empty name
  // after the colon all fail.
  for (const char* id : {"core:window:allow-teleport", "nope:default", "default", "fs:"})
    EXPECT_FALSE(expand_permission(catalogue(), id)) << id;
}

}  // namespace
}  // namespace quillon::config
