#pragma once
// The application's whole configuration, compiled in: identity, the two
// windows, the page policy, the self-update settings, and the context that
// bundles them with the assets, the icon and the grants.

#include "config/asset_table.h"
#include "config/permissions.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::config {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // an embedded asset path
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool center = false;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool drag_drop_enabled = true;
};

struct UpdaterConfig {
  bool active = false;
  bool dialog = false;
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_url;
  std::string frontend_dir;
  std::vector<std::string> icons;
  UpdaterConfig updater;  // plugins.updater

  const WindowConfig* window(std::string_view label) const;
};

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string to_string() const;
  auto operator<=>(const SemVer&) const = default;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string program_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  WindowIcon default_icon;
  const AssetTable* assets = nullptr;
  PermissionCatalogue catalogue;
  ResolvedGrants grants;
  // Started by WebKit's WebDriver server (--automation): it may drive the main window's page.
  bool automation = false;
};

// One straight pass of literal values; a constant that does not parse
// throws (a defect of the build).
AppContext build_app_context(const AssetTable& assets);

// The literal configuration record alone (no assets, catalogue or grants).
AppConfig app_config();

std::optional<SemVer> parse_semver(std::string_view text);

// "https://host[:port]" of an absolute URL, or nothing when it has no host.
std::optional<std::string> url_origin(std::string_view url);

// The page policy: four directives, the update endpoint's origin admitted
// for connections.
std::string content_security_policy(std::string_view update_endpoint);

}  // namespace quillon::config
