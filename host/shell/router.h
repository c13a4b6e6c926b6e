#pragma once
// Routes a page command: "plugin:<group>|<command>" names go through the ACL
// to their group; every other name goes to the application's own handler.

#include "config/permissions.h"
#include "shell/plugin.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::shell {

std::string acl_refusal(std::string_view full_name);   // "Command X not allowed by ACL"
std::string command_not_found(std::string_view name);  // "Command X not found"
std::string command_not_implemented(std::string_view full_name);

// "plugin:window|minimize" -> {"window", "minimize"}; nothing if malformed.
struct PluginCommandName {
  std::string group;
  std::string command;
};
std::optional<PluginCommandName> parse_plugin_command(std::string_view name);

// Returns whether it took the command; the router rejects it otherwise.
using OwnHandler = std::function<bool(const Invocation&, const Responder&)>;

class CommandRouter {
 public:
  explicit CommandRouter(const config::ResolvedGrants& grants) : grants_(&grants) {}

  void add_group(std::string group, GroupHandler handler) { groups_[std::move(group)] = std::move(handler); }
  void set_own_handler(OwnHandler handler) { own_ = std::move(handler); }

  // Settles the responder, now or later through a handler.
  void dispatch(Invocation call, const Responder& responder) const;

 private:
  const config::ResolvedGrants* grants_;
  std::map<std::string, GroupHandler> groups_;
  OwnHandler own_;
};

}  // namespace quillon::shell
