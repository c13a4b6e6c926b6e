/*
 * Builds the one capability for windows labelled "main" showing local content: a fixed list of
 * core, dialog, fs, updater and window-state permissions, plus an fs scope over four user folders.
 * It then resolves that capability against a permission catalogue and turns any resolution error
 * into an exception.
 */
#include "config/grants.h"

#include <stdexcept>

namespace quillon::config {

Capability main_capability() {
  Capability cap;
  cap.identifier = "main-capability";
  cap.windows = {"main"};
  cap.content = ContentKind::Local;
  for (const char* id :
       {"core:default", "core:window:allow-close", "core:window:allow-minimize", "core:window:allow-maximize",
        "core:window:allow-unmaximize", "core:window:allow-start-dragging", "dialog:allow-save", "fs:allow-write-file",
        "fs:allow-write-text-file", "updater:default", "window-state:allow-restore-state",
        "window-state:allow-save-window-state"})
    cap.permissions.push_back(CapabilityPermission{id, {}, {}});
  // The allow values ride on the entry itself, so resolve_capabilities adds each one-key "path"
  // map to the fs group's scope.
  CapabilityPermission fs_scope{"fs:scope", {}, {}};
  for (const char* path : {"$HOME/**", "$DESKTOP/**", "$DOWNLOAD/**", "$DOCUMENT/**"})
    fs_scope.allow.push_back(Value{{"path", path}});
  cap.permissions.push_back(std::move(fs_scope));
  return cap;
}

ResolvedGrants resolve_main_grants(const PermissionCatalogue& catalogue) {
  auto grants = resolve_capabilities(catalogue, {main_capability()});
  // A catalogue missing any listed identifier ends up here as a logic_error, with the capability
  // identifier prefixed to the message.
  if (!grants) throw std::logic_error(grants.error());
  return std::move(*grants);
}

}  // namespace quillon::config
