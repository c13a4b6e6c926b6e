/*
 * Assembles the compiled-in configuration and the context the host starts from. app_config fills
 * identity, the main and splash windows, the page policy and the updater from literals and build
 * constants, and build_app_context wraps that record with the parsed package version, the embedded
 * icon, the asset table and the permission catalogue with grants resolved from it. Each failed
 * parse of a constant throws std::invalid_argument, so startup stops instead of going on with a
 * half-filled context. The context keeps only a pointer to the assets, so they must outlive it.
 */
#include "config/app_config.h"

#include "config/build_settings.h"
#include "config/grants.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace quillon::config {

// Generated at build time from icons/32x32.rgba.
extern const unsigned char kDefaultIconRgba[32 * 32 * 4];

namespace {

constexpr std::string_view kProductName = "quillon";
constexpr std::string_view kVersion = "0.1.2082";

// Main starts hidden, undecorated and not centred, with a 900 by 600 minimum; splash starts
// visible and centred. The order is main then splash, and AppConfig::window returns the first
// label match.
std::vector<WindowConfig> window_definitions() {
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = std::string(kProductName);
  main.width = 1400;
  main.height = 860;
  main.min_width = 900;
  main.min_height = 600;
  main.center = false;
  main.resizable = true;
  main.visible = false;
  main.decorations = false;
  main.drag_drop_enabled = false;

  WindowConfig splash;
  splash.label = "splash";
  splash.url = "splash.html";
  splash.title = std::string(kProductName);
  splash.width = 300;
  splash.height = 200;
  splash.center = true;
  splash.resizable = false;
  splash.visible = true;
  splash.decorations = false;
  splash.drag_drop_enabled = true;
  return {main, splash};
}

// Accepts plain decimal only: empty text and leading zeros such as "01" fail while "0" passes.
// from_chars must consume the whole text, so "1a", "+1" and "-1" fail, and a value too large for
// unsigned fails with a nonzero error code.
bool parse_unsigned(std::string_view text, unsigned& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::string SemVer::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  auto dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  auto dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (!parse_unsigned(text.substr(0, dot1), v.major) ||
      !parse_unsigned(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_unsigned(text.substr(dot2 + 1), v.patch))
    return std::nullopt;
  return v;
}

std::optional<std::string> url_origin(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  for (char c : url.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  auto host_start = sep + 3;
  auto host_end = url.find_first_of("/?#", host_start);
  std::string_view authority =
      url.substr(host_start, host_end == std::string_view::npos ? url.npos : host_end - host_start);
  // The origin is spliced into the policy string, so user info is refused, and so are spaces,
  // tabs, semicolons, commas and quotes, which would change its directives.
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.find_first_of(" \t;,'\"") != std::string_view::npos)
    return std::nullopt;
  return std::string(url.substr(0, host_start)) + std::string(authority);
}

std::string content_security_policy(std::string_view update_endpoint) {
  auto update_origin = url_origin(update_endpoint);
  if (!update_origin) throw std::invalid_argument("update endpoint is not an absolute URL");
  return "default-src 'self' blob:; connect-src 'self' http://localhost:5555 " + *update_origin +
         "; style-src 'self' 'unsafe-inline' blob:; script-src 'self'";
}

AppConfig app_config() {
  AppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = "com.brenvik.quillon";
  c.description = "A local HTTP client tool";
  c.windows = window_definitions();
  c.csp = content_security_policy(build::kUpdateEndpoint);
  c.dev_url = "http://localhost:4200/";
  if (!url_origin(c.dev_url)) throw std::invalid_argument("development URL does not parse");
  c.frontend_dir = "../frontend/dist/quillon-frontend/browser";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.updater.active = true;
  c.updater.dialog = false;
  c.updater.endpoints = {std::string(build::kUpdateEndpoint)};
  c.updater.pubkey = std::string(build::kUpdatePubkey);
  return c;
}

AppContext build_app_context(const AssetTable& assets) {
  AppContext ctx;
  ctx.config = app_config();
  ctx.assets = &assets;
  auto version = parse_semver(ctx.config.version);
  if (!version) throw std::invalid_argument("version does not parse: " + ctx.config.version);
  ctx.package = PackageInfo{ctx.config.product_name, *version, "you", ctx.config.description, "quillon"};
  ctx.default_icon = WindowIcon{32, 32, std::span<const unsigned char>(kDefaultIconRgba)};
  ctx.catalogue = build_permission_catalogue();
  ctx.grants = resolve_main_grants(ctx.catalogue);
  return ctx;
}

}  // namespace quillon::config
