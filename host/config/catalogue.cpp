// The permission catalogue: for every command an allow- and a deny-
// permission, each namespace's default set, and the irregular rows of the
// dialog and fs plugins.

#include "config/permissions.h"

#include <algorithm>
#include <utility>

namespace quillon::config {
namespace {

using Names = std::vector<std::string>;

struct NamespaceSource {
  std::string name;
  Names commands;
  Names default_set;
};

// Turns every underscore into a dash, so "emit_to" becomes "emit-to"; only permission names use
// this form, and the allow and deny lists keep the underscored command.
std::string dashed(std::string command) {
  std::ranges::replace(command, '_', '-');
  return command;
}

// "bundle_type" gives "allow-bundle-type". This must match the name add_command_pairs generates,
// because default sets refer to permissions by these names.
std::string allow_of(const std::string& command) { return "allow-" + dashed(command); }

// Allow-names for every command, in order, for namespaces whose default set grants all of their
// commands.
Names allow_all(const Names& commands) {
  Names out;
  for (const auto& c : commands) out.push_back(allow_of(c));
  return out;
}

// Each entry of these command lists becomes an allow- and a deny- permission in add_command_pairs,
// so adding a command here adds both.
const Names kAppCommands = {"app_hide",
                            "app_show",
                            "bundle_type",
                            "default_window_icon",
                            "fetch_data_store_identifiers",
                            "identifier",
                            "name",
                            "register_listener",
                            "remove_data_store",
                            "remove_listener",
                            "set_app_theme",
                            "set_dock_visibility",
                            "shell_version",
                            "version"};
const Names kEventCommands = {"emit", "emit_to", "listen", "unlisten"};
const Names kImageCommands = {"from_bytes", "from_path", "new", "rgba", "size"};
const Names kMenuCommands = {"append",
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
                             "text"};
const Names kPathCommands = {"basename", "dirname",   "extname", "is_absolute",
                             "join",     "normalize", "resolve", "resolve_directory"};
const Names kResourcesCommands = {"close"};
const Names kTrayCommands = {"get_by_id",
                             "new",
                             "remove_by_id",
                             "set_icon",
                             "set_icon_as_template",
                             "set_menu",
                             "set_show_menu_on_left_click",
                             "set_temp_dir_path",
                             "set_title",
                             "set_tooltip",
                             "set_visible"};
const Names kWebviewCommands = {"clear_all_browsing_data",
                                "create_webview",
                                "create_webview_window",
                                "get_all_webviews",
                                "internal_toggle_devtools",
                                "print",
                                "reparent",
                                "set_webview_auto_resize",
                                "set_webview_background_color",
                                "set_webview_focus",
                                "set_webview_position",
                                "set_webview_size",
                                "set_webview_zoom",
                                "webview_close",
                                "webview_hide",
                                "webview_position",
                                "webview_show",
                                "webview_size"};

// The window group; true marks the commands of its default set.
const std::vector<std::pair<std::string, bool>> kWindowCommands = {
    {"available_monitors", true},
    {"center", false},
    {"close", false},
    {"create", false},
    {"current_monitor", true},
    {"cursor_position", true},
    {"destroy", false},
    {"get_all_windows", true},
    {"hide", false},
    {"inner_position", true},
    {"inner_size", true},
    {"internal_toggle_maximize", true},
    {"is_always_on_top", true},
    {"is_closable", true},
    {"is_decorated", true},
    {"is_enabled", true},
    {"is_focused", true},
    {"is_fullscreen", true},
    {"is_maximizable", true},
    {"is_maximized", true},
    {"is_minimizable", true},
    {"is_minimized", true},
    {"is_resizable", true},
    {"is_visible", true},
    {"maximize", false},
    {"minimize", false},
    {"monitor_from_point", true},
    {"outer_position", true},
    {"outer_size", true},
    {"primary_monitor", true},
    {"request_user_attention", false},
    {"scale_factor", true},
    {"set_always_on_bottom", false},
    {"set_always_on_top", false},
    {"set_background_color", false},
    {"set_badge_count", false},
    {"set_badge_label", false},
    {"set_closable", false},
    {"set_content_protected", false},
    {"set_cursor_grab", false},
    {"set_cursor_icon", false},
    {"set_cursor_position", false},
    {"set_cursor_visible", false},
    {"set_decorations", false},
    {"set_effects", false},
    {"set_enabled", false},
    {"set_focus", false},
    {"set_focusable", false},
    {"set_fullscreen", false},
    {"set_icon", false},
    {"set_ignore_cursor_events", false},
    {"set_max_size", false},
    {"set_maximizable", false},
    {"set_min_size", false},
    {"set_minimizable", false},
    {"set_overlay_icon", false},
    {"set_position", false},
    {"set_progress_bar", false},
    {"set_resizable", false},
    {"set_shadow", false},
    {"set_simple_fullscreen", false},
    {"set_size", false},
    {"set_size_constraints", false},
    {"set_skip_taskbar", false},
    {"set_theme", false},
    {"set_title", false},
    {"set_title_bar_style", false},
    {"set_visible_on_all_workspaces", false},
    {"show", false},
    {"start_dragging", false},
    {"start_resize_dragging", false},
    {"theme", true},
    {"title", true},
    {"toggle_maximize", false},
    {"unmaximize", false},
    {"unminimize", false},
};

const Names kDialogCommands = {"message", "open", "save"};
const Names kFsCommands = {"copy_file",
                           "create",
                           "exists",
                           "fstat",
                           "ftruncate",
                           "lstat",
                           "mkdir",
                           "open",
                           "read",
                           "read_dir",
                           "read_file",
                           "read_text_file",
                           "read_text_file_lines",
                           "read_text_file_lines_next",
                           "remove",
                           "rename",
                           "seek",
                           "size",
                           "start_accessing_security_scoped_resource",
                           "stat",
                           "stop_accessing_security_scoped_resource",
                           "truncate",
                           "unwatch",
                           "watch",
                           "write",
                           "write_file",
                           "write_text_file"};
const Names kShellCommands = {"execute", "kill", "open", "spawn", "stdin_write"};
const Names kUpdaterCommands = {"check", "download", "download_and_install", "install"};
const Names kWindowStateCommands = {"filename", "restore_state", "save_window_state"};

// Folder kinds of the fs scope permissions and the path variable of each.
const std::vector<std::pair<std::string, std::string>> kFsFolderKinds = {
    {"appcache", "$APPCACHE"}, {"appconfig", "$APPCONFIG"},
    {"appdata", "$APPDATA"},   {"applocaldata", "$APPLOCALDATA"},
    {"applog", "$APPLOG"},     {"audio", "$AUDIO"},
    {"cache", "$CACHE"},       {"config", "$CONFIG"},
    {"data", "$DATA"},         {"desktop", "$DESKTOP"},
    {"document", "$DOCUMENT"}, {"download", "$DOWNLOAD"},
    {"exe", "$EXE"},           {"font", "$FONT"},
    {"home", "$HOME"},         {"localdata", "$LOCALDATA"},
    {"log", "$LOG"},           {"picture", "$PICTURE"},
    {"public", "$PUBLIC"},     {"resource", "$RESOURCE"},
    {"runtime", "$RUNTIME"},   {"temp", "$TEMP"},
    {"template", "$TEMPLATE"}, {"video", "$VIDEO"},
};
// Unlike the other kinds, which have one path variable each, the app kind gets all five folders at
// once, so scope-app ends up with ten paths.
const Names kAppFolders = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};

// The window table's commands in table order, with the flags dropped: every one gets a pair,
// whether or not it is in the default set.
Names window_commands() {
  Names out;
  for (const auto& [c, _] : kWindowCommands) out.push_back(c);
  return out;
}

// Only flagged rows are kept: "is_focused" gives "allow-is-focused", while the unflagged
// "set_title" stays out of the default set.
Names window_defaults() {
  Names out;
  for (const auto& [c, in_default] : kWindowCommands)
    if (in_default) out.push_back(allow_of(c));
  return out;
}

// A permission with no scope: both optional trailing members stay empty, and deny defaults to
// none.
Permission make_permission(std::string name, Names allow, Names deny = {}) {
  return Permission{std::move(name), std::move(allow), std::move(deny), std::nullopt, std::nullopt};
}

// Keyed by the permission's own name, which is copied first because p is moved within the same
// call. insert_or_assign replaces an entry of that name, so a later add wins: fs's
// allow-write-file, which allows write_file, open and write, replaces the generated one that
// allowed only write_file.
void add(Namespace& ns, Permission p) {
  auto name = p.name;
  ns.permissions.insert_or_assign(std::move(name), std::move(p));
}

// Sets go in a map of their own, apart from permissions, with an empty description. The name
// serves as the key and inside the set, and a set of the same name is replaced.
void add_set(Namespace& ns, std::string name, Names permissions) {
  ns.sets.insert_or_assign(name, PermissionSet{name, "", std::move(permissions)});
}

// Rule 1: one allow- and one deny- permission per command.
void add_command_pairs(Namespace& ns, const Names& commands) {
  // For "emit_to" this adds allow-emit-to, allowing emit_to, and deny-emit-to, denying it.
  for (const auto& c : commands) {
    add(ns, make_permission("allow-" + dashed(c), {c}));
    add(ns, make_permission("deny-" + dashed(c), {}, {c}));
  }
}

// The default set is always named "default". Its entries are names only and are not checked here
// against the permissions the pairs create.
Namespace make_namespace(const Names& commands, Names default_set) {
  Namespace ns;
  ns.default_set = PermissionSet{"default", "", std::move(default_set)};
  add_command_pairs(ns, commands);
  return ns;
}

// Grants no command, only paths. scope_allow is set to an empty list even when paths is empty,
// then gets one entry per path, built from the pair "path" and that path.
Permission scope_permission(std::string name, const Names& paths) {
  Permission p = make_permission(std::move(name), {});
  p.scope_allow = std::vector<Value>{};
  for (const auto& path : paths) p.scope_allow->push_back(Value{{"path", path}});
  return p;
}

// Besides the three generated pairs, ask and confirm act as aliases: allow-ask and allow-confirm
// both allow the message command, and deny-ask and deny-confirm both deny it.
Namespace dialog_namespace() {
  Namespace ns = make_namespace(kDialogCommands, {"allow-message", "allow-save", "allow-open"});
  for (const char* alias : {"ask", "confirm"}) {
    add(ns, make_permission(std::string("allow-") + alias, {"message"}));
    add(ns, make_permission(std::string("deny-") + alias, {}, {"message"}));
  }
  return ns;
}

// The default set names two permissions added below, plus deny-default, a set created only at the
// end of this function.
Namespace fs_namespace() {
  Namespace ns =
      make_namespace(kFsCommands, {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  // This name also comes out of the generated pairs. Added afterwards, it replaces that entry with
  // a wider list that also covers read_text_file_lines_next.
  add(ns, make_permission("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
  add(ns, make_permission("allow-write-file", {"write_file", "open", "write"}));
  // Empty permissions; the deny-default set below groups them.
  add(ns, make_permission("deny-webview-data-linux", {}));
  add(ns, make_permission("deny-webview-data-windows", {}));
  add(ns, make_permission("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  add(ns, make_permission("read-app-specific-dirs-recursive",
                          {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                           "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  add(ns, make_permission("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                                       "read_text_file_lines", "read_text_file_lines_next", "seek", "stat", "lstat",
                                       "fstat", "exists", "watch", "unwatch"}));
  add(ns, make_permission("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  add(ns, make_permission("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                         "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}));
  add(ns, make_permission("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  // write-files is this list without its first entry, so mkdir must stay first for write-files to
  // be every write except creating directories.
  Names write_all = {"mkdir",    "create",    "copy_file", "remove",     "rename",
                     "truncate", "ftruncate", "write",     "write_file", "write_text_file"};
  add(ns, make_permission("write-all", write_all));
  add(ns, make_permission("write-files", Names(write_all.begin() + 1, write_all.end())));
  add(ns, make_permission("scope", {}));

  auto add_kind = [&ns](const std::string& kind, const Names& folders) {
    Names plain, index, recursive;
    for (const auto& v : folders) {
      plain.insert(plain.end(), {v, v + "/*"});
      index.push_back(v);
      recursive.insert(recursive.end(), {v, v + "/**"});
    }
    add(ns, scope_permission("scope-" + kind, plain));
    add(ns, scope_permission("scope-" + kind + "-index", index));
    add(ns, scope_permission("scope-" + kind + "-recursive", recursive));
    add_set(ns, "allow-" + kind + "-meta", {"read-meta", "scope-" + kind + "-index"});
    add_set(ns, "allow-" + kind + "-meta-recursive", {"read-meta", "scope-" + kind + "-recursive"});
    add_set(ns, "allow-" + kind + "-read", {"read-all", "scope-" + kind});
    add_set(ns, "allow-" + kind + "-read-recursive", {"read-all", "scope-" + kind + "-recursive"});
    add_set(ns, "allow-" + kind + "-write", {"write-all", "scope-" + kind});
    add_set(ns, "allow-" + kind + "-write-recursive", {"write-all", "scope-" + kind + "-recursive"});
  };
  add_kind("app", kAppFolders);
  // Each of the 24 table rows gets one path variable, so together with app this gives 75 scope
  // permissions and 150 sets.
  for (const auto& [kind, variable] : kFsFolderKinds) add_kind(kind, {variable});
  // Created last, after the default set near the top of this function that names it.
  add_set(ns, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  return ns;
}

}  // namespace

// Built once, on the first call, and returned by reference. It holds the same fifteen names, in
// the same order, that build_permission_catalogue fills as keys.
const std::vector<std::string>& catalogue_namespaces() {
  static const std::vector<std::string> names = {"core",         "core:app",    "core:event",     "core:image",
                                                 "core:menu",    "core:path",   "core:resources", "core:tray",
                                                 "core:webview", "core:window", "dialog",         "fs",
                                                 "shell",        "updater",     "window-state"};
  return names;
}

// Builds a fresh catalogue on each call, one namespace per key; assigning through the subscript
// replaces any namespace already under that name.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue c;
  // core has no commands of its own, so it gets no pairs; its default set only names other
  // namespaces' default sets in "namespace:default" form.
  c["core"] = make_namespace(
      {}, {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
           "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"});
  c["core:app"] =
      make_namespace(kAppCommands, {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                    "allow-bundle-type", "allow-register-listener", "allow-remove-listener"});
  c["core:event"] = make_namespace(kEventCommands, {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
  c["core:image"] =
      make_namespace(kImageCommands, {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
  // Menu, path and tray derive their defaults from their command lists, so a command added there
  // joins the default set; the other namespaces spell their defaults out.
  c["core:menu"] = make_namespace(kMenuCommands, allow_all(kMenuCommands));
  c["core:path"] = make_namespace(kPathCommands, allow_all(kPathCommands));
  c["core:resources"] = make_namespace(kResourcesCommands, {"allow-close"});
  c["core:tray"] = make_namespace(kTrayCommands, allow_all(kTrayCommands));
  c["core:webview"] = make_namespace(kWebviewCommands, {"allow-get-all-webviews", "allow-webview-position",
                                                        "allow-webview-size", "allow-internal-toggle-devtools"});
  // Both lists come from the window table, so a row's flag alone decides whether that command is
  // in the default set.
  c["core:window"] = make_namespace(window_commands(), window_defaults());
  c["dialog"] = dialog_namespace();
  c["fs"] = fs_namespace();
  // shell's default set allows only open; execute, kill, spawn and stdin_write get their pairs but
  // are not in the default set.
  c["shell"] = make_namespace(kShellCommands, {"allow-open"});
  c["updater"] = make_namespace(kUpdaterCommands,
                                {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
  c["window-state"] =
      make_namespace(kWindowStateCommands, {"allow-filename", "allow-restore-state", "allow-save-window-state"});
  return c;
}

}  // namespace quillon::config
