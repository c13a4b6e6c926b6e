#pragma once
// The self-update plugin: the four update commands of the page.

#include "shell/app.h"
#include "shell/plugin.h"

#include <functional>
#include <string>

namespace quillon::shell::plugins {

struct UpdaterOptions {
  // Certificate authorities to trust in place of the system's (test builds).
  std::string ca_file;
  // Runs after a verified install, before the event loop ends and the new
  // application replaces this one.
  std::function<void(AppHandle&)> before_relaunch;
};

Plugin updater(UpdaterOptions options = {});

}  // namespace quillon::shell::plugins
