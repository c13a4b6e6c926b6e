/*
 * Routes each page command and words its refusals: a "plugin:" name is split into group and
 * command, checked against the grants for the calling window as local content, then given to that
 * group's handler; any other name goes to the application's own handler, and a call no handler
 * takes is rejected.
 */
#include "shell/router.h"

namespace quillon::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::string acl_refusal(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string command_not_implemented(std::string_view full_name) {
  return "Command " + std::string(full_name) + " is not available in this host";
}

std::optional<PluginCommandName> parse_plugin_command(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  auto rest = name.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  // Group and command must both be non-empty, so "plugin:|x", "plugin:x|" and a name without a bar
  // are malformed.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommandName{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

void CommandRouter::dispatch(Invocation call, const Responder& responder) const {
  if (call.name.starts_with(kPluginPrefix)) {
    auto parsed = parse_plugin_command(call.name);
    // A malformed plugin name is refused as if by the ACL.
    if (!parsed || !grants_->allows(parsed->group, parsed->command, call.window_label, config::ContentKind::Local)) {
      responder.reject(acl_refusal(call.name));
      return;
    }
    call.group = parsed->group;
    call.command = parsed->command;
    auto group = groups_.find(call.group);
    if (group == groups_.end() || !group->second || !group->second(call, responder))
      responder.reject(command_not_implemented(call.name));
    return;
  }
  if (!own_ || !own_(call, responder)) responder.reject(command_not_found(call.name));
}

}  // namespace quillon::shell
