#pragma once
// What a plugin brings to the shell: its name (also its command group), the
// page scripts it injects into every page, and its commands.

#include "shell/command.h"

#include <functional>
#include <string>
#include <vector>

namespace quillon::shell {

class AppImpl;

// Runs one command of the group that the ACL let through. Returns false when
// the group does not implement that command.
using GroupHandler = std::function<bool(const Invocation&, const Responder&)>;

class AppHandle;

struct Plugin {
  std::string name;
  std::vector<std::string> page_scripts;
  GroupHandler commands;  // may be empty: nothing implemented yet
  // Called once the application exists, in registration order.
  std::function<void(AppHandle)> init = {};
  // Called when the application runs as the one instance (after it took the
  // single-instance lock, if it claims one), before its windows are made; a
  // second launch that ends at once never gets here.
  std::function<void(AppHandle)> started = {};
  // Plugins of the shell itself hook into its windows when the app is built
  // (and may set their command group there).
  std::function<void(AppImpl&)> attach = {};
};

}  // namespace quillon::shell
