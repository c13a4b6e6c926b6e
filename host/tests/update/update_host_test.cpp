// The update banner end to end: the host (built to trust a test authority and
// key) with the real front end and service finds a signed release on a
// local HTTPS server, installs it from the banner and starts it.

#include "../x11_tools.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace x11 = quillon::testing_x11;
using namespace quillon::update_fixture;

TEST(UpdateInHost, BannerInstallsTheSignedReleaseAndStartsIt) {
  if (!fs::exists(QUILLON_SERVICE)) GTEST_SKIP() << "the back-end service is not built";
  ASSERT_GE(sodium_init(), 0);
  char tmpl[] = "/tmp/quillon-update-host-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const fs::path site = root / "site", stage = root / "app" / "stage", marker = root / "relaunched";
  fs::create_directories(site);
  make_certificate(root, "trusted");
  make_key(root, "key");
  std::string base_url;
  pid_t server = serve(site, root / "trusted.pem", root / "trusted.key", base_url);

  // Installed: the test host beside the real service.
  fs::create_directories(stage / "bin");
  fs::copy_file(QUILLON_PROBE_HOST, stage / "quillon");
  fs::copy_file(QUILLON_SERVICE, stage / "bin" / "Quillon.Api.exe");
  // Released: a host that only reports that it was started.
  const fs::path release = root / "release";
  write(release / "quillon", "#!/bin/sh\necho $$ > " + marker.string() + "\n");
  write(release / "bin" / "Quillon.Api.exe", "#!/bin/sh\n");
  fs::permissions(release / "quillon", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(release / "bin" / "Quillon.Api.exe", fs::perms::owner_all);
  write_manifest(site / "latest.json", "0.2.0", publish(release, site, "next", base_url, root, "key", "quillon 0.2.0"));

  const std::string home = (root / "home").string();
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  setenv("QUILLON_TEST_UPDATE_ENDPOINT", (base_url + "/latest.json").c_str(), 1);
  setenv("QUILLON_TEST_UPDATE_PUBKEY", base64(read(root / "key.pub")).c_str(), 1);
  setenv("QUILLON_TEST_UPDATE_CA", (root / "trusted-ca.pem").c_str(), 1);

  const std::string exe = (stage / "quillon").string();
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t host = -1;
  ASSERT_EQ(posix_spawn(&host, exe.c_str(), nullptr, nullptr, argv, environ), 0);

  unsigned long main = 0;
  const bool revealed = x11::wait_until(60, [&] {
    auto w = x11::visible_windows("quillon");
    if (w.size() != 1) return false;
    main = w[0];
    auto g = x11::geometry(main);
    return g && g->width == 1400;
  });
  // The banner sits below the 40 px title bar; its button at the right end.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  fs::create_directories(QUILLON_SCREENSHOT_DIR);
  x11::screenshot(std::string(QUILLON_SCREENSHOT_DIR) + "/update-banner.png");
  if (revealed) {
    auto g = x11::geometry(main);
    x11::run("xdotool mousemove " + std::to_string(g->x + g->width - 70) + " " + std::to_string(g->y + 56) +
             " click 1");
  }
  const bool relaunched = x11::wait_until(30, [&] { return fs::exists(marker) && !read(marker).empty(); });
  x11::screenshot(std::string(QUILLON_SCREENSHOT_DIR) + "/update-after-click.png");
  int status = 0;
  const bool ended = x11::wait_until(10, [&] { return waitpid(host, &status, WNOHANG) == host; });
  if (!ended) {
    kill(host, SIGKILL);
    waitpid(host, nullptr, 0);
  }
  stop(server);

  EXPECT_TRUE(revealed) << "main did not show";
  ASSERT_TRUE(relaunched) << "the released host was not started";
  // The new host replaced the old one in the same process.
  EXPECT_EQ(read(marker), std::to_string(host) + "\n");
  EXPECT_EQ(read(stage / "quillon"), read(release / "quillon"));
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::remove_all(root);
}

}  // namespace
