/*
 * Builds the shell plugin: the open-links page script, no commands.
 */
#include "shell/plugins.h"

#include "shell/page_scripts.h"

namespace quillon::shell::plugins {

Plugin shell() { return Plugin{"shell", {std::string(scripts::kOpenLinks)}, {}}; }

}  // namespace quillon::shell::plugins
