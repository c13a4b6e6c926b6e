// The path command group: the user's and the application's folders (XDG on
// this system) and path arithmetic. Folders are named, as in
// {"directory": "download"}.

#include "shell/gtk/app_impl.h"

#include <unistd.h>

#include <filesystem>
#include <map>

namespace quillon::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// g_get_user_special_dir returns null when the user has no such folder configured, which becomes
// nullopt and makes resolve_directory reject.
std::optional<fs::path> special(GUserDirectory kind) {
  const char* dir = g_get_user_special_dir(kind);
  if (!dir) return std::nullopt;
  return fs::path(dir);
}

// Maps a folder name to its path; the app folders append the configured identifier, e.g. appLog is
// data/<identifier>/logs. Paths are built, not checked for existence, and unknown names give
// nullopt.
std::optional<fs::path> directory(const AppImpl& app, std::string_view name) {
  const fs::path id = app.context.config.identifier;
  const fs::path config = g_get_user_config_dir(), data = g_get_user_data_dir(), cache = g_get_user_cache_dir();
  if (name == "home") return fs::path(g_get_home_dir());
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "config") return config;
  if (name == "data" || name == "localData") return data;
  if (name == "cache") return cache;
  if (name == "font") return data / "fonts";
  if (name == "temp") return fs::temp_directory_path();
  if (name == "runtime") {
    const char* runtime = g_get_user_runtime_dir();
    return runtime ? std::optional<fs::path>(runtime) : std::nullopt;
  }
  if (name == "appConfig") return config / id;
  if (name == "appData" || name == "appLocalData") return data / id;
  if (name == "appCache") return cache / id;
  if (name == "appLog") return data / id / "logs";
  if (name == "log") return data;
  // Both names resolve to the folder holding the running binary, read from /proc/self/exe.
  if (name == "executable" || name == "resource") {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// One non-string element makes the whole list invalid.
std::optional<std::vector<std::string>> texts_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return std::nullopt;
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Normalizes lexically, then drops trailing slashes except for the root: "a/./b/../c/" becomes
// "a/c", "/" stays "/", and an empty path becomes ".".
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.ends_with('/')) s.pop_back();
  return s.empty() ? "." : s;
}

bool path_command(AppImpl& app, const Invocation& call, const Responder& r) {
  const std::string& c = call.command;
  const json& a = call.args;
  if (c == "resolve_directory") {
    auto name = text_arg(a, "directory");
    auto dir = name ? directory(app, *name) : std::nullopt;
    if (!dir) {
      r.reject(name ? "unknown or unavailable folder: " + *name : "directory must name a folder");
      return true;
    }
    auto sub = text_arg(a, "path");
    // An empty or absent sub-path answers the folder itself; an absolute sub-path replaces the
    // folder, as operator/ does.
    r.resolve(normal(sub && !sub->empty() ? *dir / *sub : *dir));
    return true;
  }
  if (c == "join" || c == "resolve") {
    auto parts = texts_arg(a, "paths");
    if (!parts) {
      r.reject("paths must be a list of texts");
      return true;
    }
    // resolve starts from the process's working directory, join from nothing; any absolute part
    // restarts the path, so joining ["a", "/b", "c"] gives "/b/c".
    fs::path out = c == "resolve" ? fs::current_path() : fs::path();
    for (const auto& p : *parts) out /= p;
    r.resolve(normal(out));
    return true;
  }
  auto path = text_arg(a, "path");
  if (!path) {
    r.reject("path must be a text");
    return true;
  }
  const fs::path p(*path);
  if (c == "normalize") {
    r.resolve(normal(p));
  } else if (c == "is_absolute") {
    r.resolve(p.is_absolute());
  } else if (c == "dirname") {
    // Normalizing first keeps a trailing slash from making the path its own parent: "a/b/" becomes
    // "a/b", whose parent is "a".
    r.resolve(normal(fs::path(normal(p)).parent_path()));
  } else if (c == "basename") {
    std::string base = fs::path(normal(p)).filename().string();
    // The suffix is removed only when shorter than the name, so "x.txt" with ext "x.txt" stays
    // whole.
    if (auto ext = text_arg(a, "ext"); ext && !ext->empty() && base.size() > ext->size() && base.ends_with(*ext))
      base.resize(base.size() - ext->size());
    r.resolve(base);
  } else if (c == "extname") {
    // The extension includes its dot, which substr removes: "b.tar.gz" gives "gz". A leading-dot
    // name such as ".bashrc" has no extension and is rejected.
    const std::string ext = fs::path(normal(p)).extension().string();
    if (ext.empty()) {
      r.reject("the path has no extension");
      return true;
    }
    r.resolve(ext.substr(1));
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Unknown variables give nullopt, as do folders directory cannot resolve.
std::optional<fs::path> scope_folder(const AppImpl& app, std::string_view variable) {
  // The scope's path variables and the folder names of resolve_directory.
  static const std::map<std::string_view, std::string_view> kFolders = {
      {"$HOME", "home"},
      {"$DESKTOP", "desktop"},
      {"$DOCUMENT", "document"},
      {"$DOWNLOAD", "download"},
      {"$AUDIO", "audio"},
      {"$PICTURE", "picture"},
      {"$PUBLIC", "public"},
      {"$TEMPLATE", "template"},
      {"$VIDEO", "video"},
      {"$CONFIG", "config"},
      {"$DATA", "data"},
      {"$LOCALDATA", "localData"},
      {"$CACHE", "cache"},
      {"$FONT", "font"},
      {"$TEMP", "temp"},
      {"$RUNTIME", "runtime"},
      {"$APPCONFIG", "appConfig"},
      {"$APPDATA", "appData"},
      {"$APPLOCALDATA", "appLocalData"},
      {"$APPCACHE", "appCache"},
      {"$APPLOG", "appLog"},
      {"$LOG", "log"},
      {"$EXE", "executable"},
      {"$RESOURCE", "resource"},
  };
  auto name = kFolders.find(variable);
  return name == kFolders.end() ? std::nullopt : directory(app, name->second);
}

// Starts from the web data folders and appends the four app folders that resolve, skipping any
// that do not.
std::vector<fs::path> own_folders(const AppImpl& app) {
  std::vector<fs::path> folders = web_data_folders();
  for (std::string_view name : {"appData", "appConfig", "appCache", "resource"})
    if (auto folder = directory(app, name)) folders.push_back(*folder);
  return folders;
}

// The handler captures a raw pointer to the app, so the app must outlive its router.
void register_path_commands(AppImpl& app) {
  AppImpl* a = &app;
  app.router.add_group("path", [a](const Invocation& call, const Responder& r) { return path_command(*a, call, r); });
}

}  // namespace quillon::shell
