/*
 * Checks that the main window's grants resolve to exactly the expected commands and file scope,
 * and that a command router built on them answers each call with the exact success or refusal
 * text. The grants are resolved once by grants() and shared by every test. route() builds a fresh
 * router on each call and registers its handlers. It then dispatches one invocation and parses the
 * JSON envelope the responder received. The parameterised Acl cases run through route(), so each
 * case sees the same handlers and the same grants.
 */
#include "config/grants.h"
#include "lib/host_commands.h"
#include "shell/router.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace quillon {
namespace {

using config::CommandKey;
using config::ContentKind;

const config::ResolvedGrants& grants() {
  // A function-local static, so the catalogue is built and resolved only on the first call, and
  // all later tests read that same object.
  static const config::ResolvedGrants g = config::resolve_main_grants(config::build_permission_catalogue());
  return g;
}

// The main window's commands, group by group.
const std::map<std::string, std::set<std::string>> kGranted = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version", "version"}},
    {"dialog", {"save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"open", "write", "write_file", "write_text_file"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window-state", {"restore_state", "save_window_state"}},
    {"window",
     {"available_monitors",
      "close",
      "current_monitor",
      "cursor_position",
      "get_all_windows",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "maximize",
      "minimize",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "start_dragging",
      "theme",
      "title",
      "unmaximize"}},
};

// Every allowed entry must be for local content, limited to the window labelled "main" and to no
// particular webview; the group/command pairs are then gathered per group for comparison with
// kGranted.
TEST(MainGrants, ResolveToExactlyTheHundredAndFourCommands) {
  std::map<std::string, std::set<std::string>> resolved;
  for (const auto& [key, entry] : grants().allowed) {
    EXPECT_EQ(key.content, ContentKind::Local);
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << key.group << " " << key.command;
    EXPECT_TRUE(entry.webviews.empty());
    resolved[key.group].insert(key.command);
  }
  // The set comparison folds away duplicates, so a command granted under two keys would still pass
  // it.
  EXPECT_EQ(resolved, kGranted);
  // The size check catches such duplicates: kGranted holds 7+1+4+4+5+22+8+1+11+4+4+2+31 = 104
  // distinct pairs, so any extra key pushes the count above 104.
  EXPECT_EQ(grants().allowed.size(), 104u);
  EXPECT_TRUE(grants().denied.empty());
}

TEST(MainGrants, FsScopeIsTheFourFoldersForTheWholeGroup) {
  // Only the fs group carries a scope; any other group with one would fail here.
  ASSERT_EQ(grants().group_scopes.size(), 1u);
  const config::Scope& fs = grants().group_scopes.at("fs");
  // Vector equality is ordered, so the allow entries must come in this sequence: home, desktop,
  // download, document.
  EXPECT_EQ(
      fs.allow,
      (std::vector<config::Value>{
          {{"path", "$HOME/**"}}, {{"path", "$DESKTOP/**"}}, {{"path", "$DOWNLOAD/**"}}, {{"path", "$DOCUMENT/**"}}}));
  EXPECT_TRUE(fs.deny.empty());
}

// The router with the grants, the host's own command names, and a group
// handler that answers every command it gets.
struct Outcome {
  bool ok;
  // On success this is the handler's resolved value, which this file's handlers set to the command
  // they ran.
  std::string text;  // the error, or the command that ran
};

// Each call gets its own router, so no registration or state carries over from one case to the
// next.
Outcome route(const std::string& window, const std::string& name) {
  shell::CommandRouter router(grants());
  for (const char* group : {"window", "app", "event", "webview"})
    router.add_group(group, [](const shell::Invocation& call, const shell::Responder& r) {
      // Answers "group|command", e.g. "window|minimize", which the cases compare against.
      r.resolve(call.group + "|" + call.command);
      return true;
    });
  // An empty handler for the group. The cases expect granted updater commands to answer "is not
  // available in this host", and granted menu commands, whose group is never registered, to answer
  // the same.
  router.add_group("updater", {});  // registered, nothing implemented yet
  router.set_own_handler([](const shell::Invocation& call, const shell::Responder& r) {
    // Returning false for names that own_command rejects lets the router refuse them; the cases
    // expect "Command <name> not found" for near-misses such as "STOP_BACKEND".
    if (!quillon_lib::own_command(call.name)) return false;
    r.resolve(call.name);
    return true;
  });
  std::string envelope;
  // The envelope is parsed on the next line, so dispatch must have called the responder before it
  // returns.
  router.dispatch(shell::Invocation{window, name, "", "", nlohmann::json::object()},
                  shell::Responder([&](std::string e) { envelope = std::move(e); }));
  auto reply = nlohmann::json::parse(envelope);
  // The envelope holds "ok", plus either "value" or "error", and both are read as strings.
  return reply["ok"] ? Outcome{true, reply["value"].get<std::string>()}
                     : Outcome{false, reply["error"].get<std::string>()};
}

// One ACL case: the window label calling, the invoked name, whether success is expected, and the
// exact value or error text.
struct AclCase {
  std::string window;
  std::string name;
  bool ok;
  std::string text;
};

// Gives gtest a short readable label for a case in failure output, instead of a byte dump of the
// struct.
void PrintTo(const AclCase& c, std::ostream* os) { *os << c.window << " " << c.name; }

class Acl : public testing::TestWithParam<AclCase> {};

TEST_P(Acl, AllowsOrRefusesWithTheExactText) {
  const AclCase& c = GetParam();
  Outcome o = route(c.window, c.name);
  // Both the outcome and the exact text are checked, so a refusal with different wording fails
  // just as a wrong verdict does.
  EXPECT_EQ(o.ok, c.ok);
  EXPECT_EQ(o.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Acl,
    testing::Values(
        // The window actions of the title bar, from main.
        AclCase{"main", "plugin:window|minimize", true, "window|minimize"},
        AclCase{"main", "plugin:window|maximize", true, "window|maximize"},
        AclCase{"main", "plugin:window|unmaximize", true, "window|unmaximize"},
        AclCase{"main", "plugin:window|close", true, "window|close"},
        AclCase{"main", "plugin:window|start_dragging", true, "window|start_dragging"},
        AclCase{"main", "plugin:window|internal_toggle_maximize", true, "window|internal_toggle_maximize"},
        AclCase{"main", "plugin:window|is_maximized", true, "window|is_maximized"},
        AclCase{"main", "plugin:event|listen", true, "event|listen"},
        AclCase{"main", "plugin:app|version", true, "app|version"},
        // Outside the grants.
        AclCase{"main", "plugin:window|set_size", false, "Command plugin:window|set_size not allowed by ACL"},
        AclCase{"main", "plugin:window|set_position", false, "Command plugin:window|set_position not allowed by ACL"},
        AclCase{"main", "plugin:window|show", false, "Command plugin:window|show not allowed by ACL"},
        AclCase{"main", "plugin:app|app_hide", false, "Command plugin:app|app_hide not allowed by ACL"},
        AclCase{"main", "plugin:dialog|message", false, "Command plugin:dialog|message not allowed by ACL"},
        AclCase{"main", "plugin:fs|read_file", false, "Command plugin:fs|read_file not allowed by ACL"},
        AclCase{"main", "plugin:shell|open", false, "Command plugin:shell|open not allowed by ACL"},
        AclCase{"main", "plugin:window-state|filename", false,
                "Command plugin:window-state|filename not allowed by ACL"},
        AclCase{"main", "plugin:process|restart", false, "Command plugin:process|restart not allowed by ACL"},
        AclCase{"main", "plugin:window", false, "Command plugin:window not allowed by ACL"},
        AclCase{"main", "plugin:|minimize", false, "Command plugin:|minimize not allowed by ACL"},
        // The splash window has no grant at all.
        AclCase{"splash", "plugin:window|minimize", false, "Command plugin:window|minimize not allowed by ACL"},
        AclCase{"splash", "plugin:app|version", false, "Command plugin:app|version not allowed by ACL"},
        // Granted, not implemented by this host yet.
        AclCase{"main", "plugin:updater|check", false, "Command plugin:updater|check is not available in this host"},
        AclCase{"main", "plugin:menu|new", false, "Command plugin:menu|new is not available in this host"},
        // The host's own commands need no grant, from either window.
        AclCase{"main", "show_main_window", true, "show_main_window"},
        AclCase{"main", "stop_backend", true, "stop_backend"}, AclCase{"splash", "stop_backend", true, "stop_backend"},
        // Names that only look like them.
        AclCase{"main", "Show_main_window", false, "Command Show_main_window not found"},
        AclCase{"main", "STOP_BACKEND", false, "Command STOP_BACKEND not found"},
        AclCase{"main", "xstop_backend", false, "Command xstop_backend not found"},
        AclCase{"main", "stop_backend2", false, "Command stop_backend2 not found"},
        AclCase{"main", "window_minimize", false, "Command window_minimize not found"}),
    [](const testing::TestParamInfo<AclCase>& info) {
      // Builds the test's name: "main" with "plugin:window|minimize" becomes
      // "main_plugin_window_minimize", since gtest names allow only letters, digits and
      // underscores.
      std::string name = info.param.window + "_" + info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(MainGrants, WindowPatternsMatchLabelsExactly) {
  // Window labels match exactly: "main2" and "mai" are refused, and so is "main" when the content
  // is remote rather than local.
  EXPECT_TRUE(grants().allows("window", "minimize", "main", ContentKind::Local));
  EXPECT_FALSE(grants().allows("window", "minimize", "main2", ContentKind::Local));
  EXPECT_FALSE(grants().allows("window", "minimize", "mai", ContentKind::Local));
  EXPECT_FALSE(grants().allows("window", "minimize", "main", ContentKind::Remote));
}

}  // namespace
}  // namespace quillon
