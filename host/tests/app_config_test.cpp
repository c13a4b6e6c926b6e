/*
 * Checks the application configuration that build_app_context and app_config produce: identity and
 * package fields, the two window definitions, the content security policy, the updater settings,
 * and the helpers parse_semver and url_origin. build_app_context is run against the fixture asset
 * table, so the context's asset pointer must be the address of that same table.
 * build_context_on_thread must give an equal result from its own thread. Expected values are
 * literals, so a change to the product configuration means updating them here.
 */
#include "config/app_config.h"
#include "config/build_settings.h"
#include "lib/host_main.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace quillon::embedded {
extern const quillon::config::AssetTable fixture_assets;
}

namespace quillon::config {
namespace {

TEST(AppConfig, IdentityAndPackage) {
  AppContext ctx = build_app_context(embedded::fixture_assets);
  EXPECT_EQ(ctx.config.product_name, "quillon");
  EXPECT_EQ(ctx.config.version, "0.1.2082");
  EXPECT_EQ(ctx.config.identifier, "com.brenvik.quillon");
  EXPECT_EQ(ctx.config.description, "A local HTTP client tool");
  EXPECT_EQ(ctx.config.dev_url, "http://localhost:4200/");
  EXPECT_EQ(ctx.config.frontend_dir, "../frontend/dist/quillon-frontend/browser");
  EXPECT_EQ(ctx.config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                        "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(ctx.package.name, "quillon");
  EXPECT_EQ(ctx.package.version, (SemVer{0, 1, 2082}));
  EXPECT_EQ(ctx.package.version.to_string(), "0.1.2082");
  EXPECT_EQ(ctx.package.authors, "you");
  EXPECT_EQ(ctx.package.description, "A local HTTP client tool");
  EXPECT_EQ(ctx.package.program_name, "quillon");
  EXPECT_EQ(ctx.assets, &embedded::fixture_assets);
  EXPECT_EQ(ctx.default_icon.width, 32);
  EXPECT_EQ(ctx.default_icon.height, 32);
  // 4096 is 32 * 32 pixels times four RGBA bytes, which agrees with the width and height checked
  // just above.
  EXPECT_EQ(ctx.default_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.grants.allowed.size(), 104u);
}

// Only spot-checks the context built on the other thread: the same asset pointer, the window and
// grant counts, and 15 catalogue namespaces, which is the count the catalogue test also expects.
TEST(AppConfig, StartUpBuildsTheSameContextOnItsOwnThread) {
  AppContext ctx = quillon_lib::build_context_on_thread(embedded::fixture_assets);
  EXPECT_EQ(ctx.assets, &embedded::fixture_assets);
  EXPECT_EQ(ctx.config.windows.size(), 2u);
  EXPECT_EQ(ctx.grants.allowed.size(), 104u);
  EXPECT_EQ(ctx.catalogue.size(), 15u);
}

TEST(AppConfig, WindowDefinitions) {
  AppConfig c = app_config();
  ASSERT_EQ(c.windows.size(), 2u);
  // Window order matters: index 0 must be the main window and index 1 the splash screen.
  const WindowConfig& main = c.windows[0];
  const WindowConfig& splash = c.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "quillon");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1400, 860));
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.create);
  EXPECT_FALSE(main.center);
  EXPECT_TRUE(main.resizable);
  // The main window starts hidden and undecorated, while the splash window is centred and visible
  // from the start.
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.drag_drop_enabled);

  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.url, "splash.html");
  EXPECT_EQ(splash.title, "quillon");
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(300, 200));
  // min_width and min_height are optionals, and the splash window leaves both unset rather than
  // setting them to zero.
  EXPECT_FALSE(splash.min_width.has_value());
  EXPECT_FALSE(splash.min_height.has_value());
  EXPECT_TRUE(splash.create);
  EXPECT_TRUE(splash.center);
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.decorations);
  EXPECT_TRUE(splash.drag_drop_enabled);
}

// connect-src is built from the update endpoint's origin, so the expected policy uses whatever
// origin build::kUpdateEndpoint yields rather than a fixed host.
TEST(AppConfig, PolicyAdmitsTheUpdateOriginForConnections) {
  AppConfig c = app_config();
  // Dereferencing requires the configured endpoint to have an origin that parses, since url_origin
  // returns nullopt otherwise.
  const std::string origin = *url_origin(build::kUpdateEndpoint);
  EXPECT_EQ(c.csp, "default-src 'self' blob:; connect-src 'self' http://localhost:5555 " + origin +
                       "; style-src 'self' 'unsafe-inline' blob:; script-src 'self'");
  EXPECT_EQ(content_security_policy("https://updates.example.org:8443/public/quillon/latest.json"),
            "default-src 'self' blob:; connect-src 'self' http://localhost:5555 https://updates.example.org:8443; "
            "style-src 'self' 'unsafe-inline' blob:; script-src 'self'");
}

TEST(AppConfig, UpdaterSettings) {
  AppConfig c = app_config();
  EXPECT_TRUE(c.updater.active);
  EXPECT_FALSE(c.updater.dialog);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/public/quillon/latest.json"));
  // One line of Base64 that decodes to a minisign public-key file.
  ASSERT_EQ(c.updater.pubkey.size(), 152u);
  // The buffer is as long as the input, which is more than the decoded size: Base64 gives 3 bytes
  // per 4 characters, so 152 characters decode to at most 114 bytes.
  std::string decoded(c.updater.pubkey.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(c.updater.pubkey.data()),
                          static_cast<int>(c.updater.pubkey.size()));
  // EVP_DecodeBlock returns -1 on malformed Base64. The decoded string keeps its trailing NUL
  // fill, so only a prefix and a substring are checked.
  ASSERT_GT(n, 0);
  EXPECT_TRUE(decoded.starts_with("untrusted comment: minisign public key ")) << decoded;
  // A second line starting with RW must follow the comment line.
  EXPECT_NE(decoded.find("\nRW"), std::string::npos);
}

// parse_semver accepts exactly three dot-separated numeric parts. Two or four parts, a leading
// zero as in 01, letters, an empty part and empty text all give nullopt.
TEST(AppConfig, SemverParsing) {
  struct Case {
    std::string text;
    std::optional<SemVer> expected;
  };
  for (const Case& c : std::vector<Case>{{"0.1.2082", SemVer{0, 1, 2082}},
                                         {"10.0.1", SemVer{10, 0, 1}},
                                         {"0.1", std::nullopt},
                                         {"0.1.2.3", std::nullopt},
                                         {"01.1.1", std::nullopt},
                                         {"a.b.c", std::nullopt},
                                         {"1..1", std::nullopt},
                                         {"", std::nullopt}})
    EXPECT_EQ(parse_semver(c.text), c.expected) << c.text;
}

// url_origin keeps the scheme, the host and any port and drops the path. It gives nullopt for an
// empty host, a missing scheme, user info before an @, and a semicolon in the host.
TEST(AppConfig, UrlOrigins) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;
  };
  for (const Case& c : std::vector<Case>{{"https://h.example/public/quillon/latest.json", "https://h.example"},
                                         {"https://h.example:8443/x", "https://h.example:8443"},
                                         {"http://localhost:4200/", "http://localhost:4200"},
                                         {"https://h.example", "https://h.example"},
                                         {"https:///x", std::nullopt},
                                         {"h.example/x", std::nullopt},
                                         {"https://user@h.example/", std::nullopt},
                                         {"https://h.example;x/", std::nullopt}})
    EXPECT_EQ(url_origin(c.url), c.origin) << c.url;
}

}  // namespace
}  // namespace quillon::config
