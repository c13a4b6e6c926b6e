// The names the front end uses on the page bridge (frontend/src/app/core/host-commands.ts, read
// from the source tree) against what the host catalogues and grants: a name renamed on one side
// only fails here instead of at the first click in the shipped application.

#include "config/app_config.h"
#include "config/grants.h"
#include "config/page_events.h"
#include "lib/host_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillon {
namespace {

// The string literals that the file assigns (`= '…'` or `key: '…'`); comments and the import
// lines' module names are skipped. A template literal with a substitution is not a fixed name.
std::vector<std::string> assigned_literals(const std::string& text) {
  std::vector<std::string> out;
  char last = 0;  // the last character outside comments, strings and blanks
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == '\'' || c == '"' || c == '`') {
      const std::size_t end = text.find(c, i + 1);
      if (end == std::string::npos) break;
      std::string literal = text.substr(i + 1, end - i - 1);
      if (last == '=' || last == ':') {
        EXPECT_EQ(literal.find("${"), std::string::npos) << literal;
        EXPECT_EQ(literal.find('\\'), std::string::npos) << literal;
        out.push_back(std::move(literal));
      }
      last = c;
      i = end;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      last = c;
    }
  }
  return out;
}

std::vector<std::string> page_names() {
  std::ifstream in(QUILLON_PAGE_HOST_COMMANDS);
  EXPECT_TRUE(in) << "cannot read " << QUILLON_PAGE_HOST_COMMANDS;
  std::stringstream text;
  text << in.rdbuf();
  return assigned_literals(text.str());
}

// The label of the window that shows the front end's page.
std::string page_window() {
  const config::AppConfig app = config::app_config();
  auto page = std::ranges::find(app.windows, std::string("index.html"), &config::WindowConfig::url);
  EXPECT_NE(page, app.windows.end());
  return page == app.windows.end() ? "" : page->label;
}

TEST(PageContract, ReadsTheNamesOutOfTheSourceAndNothingElse) {
  EXPECT_EQ(assigned_literals("import { A } from './tokens';\n"
                              "// the host's names\n"
                              "/** it's 'quoted' */\n"
                              "export const B = 'plugin:fs|write_file';\n"
                              "export const C = { d: \"stop_backend\", e: `shell://resize` } as const;\n"
                              "f('not assigned');\n"),
            (std::vector<std::string>{"plugin:fs|write_file", "stop_backend", "shell://resize"}));
}

TEST(PageContract, EveryCommandAndEventOfThePageIsCataloguedAndGrantedToItsWindow) {
  const auto catalogue = config::build_permission_catalogue();
  const auto grants = config::resolve_main_grants(catalogue);
  const std::string window = page_window();
  const std::vector<std::string> names = page_names();
  // The file holds at least the window frame's commands, the own commands and both events.
  ASSERT_GE(names.size(), 10u);

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name.find("://") != std::string::npos) {
      EXPECT_TRUE(std::ranges::find(config::kPageEvents, name) != config::kPageEvents.end())
          << "the host sends no event by this name";
      continue;
    }
    if (!name.starts_with("plugin:")) {
      EXPECT_TRUE(quillon_lib::own_command(name)) << "not a command of the host's own";
      continue;
    }
    const auto bar = name.find('|');
    ASSERT_NE(bar, std::string::npos) << "a plugin command is plugin:<group>|<command>";
    const std::string group = name.substr(7, bar - 7);
    const std::string command = name.substr(bar + 1);
    const std::string ns = catalogue.contains("core:" + group) ? "core:" + group : group;
    std::string permission = "allow-" + command;
    std::ranges::replace(permission, '_', '-');
    auto expansion = config::expand_permission(catalogue, ns + ":" + permission);
    ASSERT_TRUE(expansion) << "not in the catalogue: " << expansion.error();
    const auto& allowed = (*expansion)[group].allow;
    EXPECT_NE(std::ranges::find(allowed, command), allowed.end()) << ns << ":" << permission;
    EXPECT_TRUE(grants.allows(group, command, window, config::ContentKind::Local))
        << "not granted to the window " << window;
  }
}

}  // namespace
}  // namespace quillon
