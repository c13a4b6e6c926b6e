#include "shell/plugins.h"

#include "shell/page_scripts.h"

namespace quillon::shell::plugins {

// Restoring and saving window geometry comes with the plugin's own
// commands; until then the options have no effect.
Plugin window_state(WindowStateOptions) { return Plugin{"window-state", {}, {}}; }

Plugin shell() { return Plugin{"shell", {std::string(scripts::kOpenLinks)}, {}}; }

Plugin dialog() { return Plugin{"dialog", {}, {}}; }

Plugin fs() { return Plugin{"fs", {}, {}}; }

}  // namespace quillon::shell::plugins
