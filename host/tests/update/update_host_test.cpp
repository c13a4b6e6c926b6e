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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace x11 = quillon::testing_x11;
using namespace quillon::update_fixture;

// The installed application (the test host beside the real service) and a
// site that offers a release of a host that only reports that it started.
class UpdateInHost : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(QUILLON_SERVICE)) GTEST_SKIP() << "the back-end service is not built";
    ASSERT_GE(sodium_init(), 0);
    char tmpl[] = "/tmp/quillon-update-host-XXXXXX";
    root = mkdtemp(tmpl);
    site = root / "site", stage = root / "app" / "stage", marker = root / "relaunched";
    fs::create_directories(site);
    make_certificate(root, "trusted");
    make_key(root, "key");
    server = serve(site, root / "trusted.pem", root / "trusted.key", base_url);

    fs::create_directories(stage / "bin");
    fs::copy_file(QUILLON_PROBE_HOST, stage / "quillon");
    fs::copy_file(QUILLON_SERVICE, stage / "bin" / "Quillon.Api.exe");
    release = root / "release";
    write(release / "quillon", "#!/bin/sh\necho $$ > " + marker.string() + "\n");
    write(release / "bin" / "Quillon.Api.exe", "#!/bin/sh\n");
    fs::permissions(release / "quillon", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(release / "bin" / "Quillon.Api.exe", fs::perms::owner_all);

    const std::string home = (root / "home").string();
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("QUILLON_TEST_UPDATE_ENDPOINT", (base_url + "/latest.json").c_str(), 1);
    setenv("QUILLON_TEST_UPDATE_PUBKEY", base64(read(root / "key.pub")).c_str(), 1);
    setenv("QUILLON_TEST_UPDATE_CA", (root / "trusted-ca.pem").c_str(), 1);
  }

  void TearDown() override {
    if (host > 0) {
      kill(host, SIGKILL);
      waitpid(host, nullptr, 0);
    }
    stop(server);
    if (!root.empty()) fs::remove_all(root);
  }

  // Starts the installed host; its main window once the page revealed it, or 0.
  unsigned long start_host() {
    const std::string exe = (stage / "quillon").string();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    if (posix_spawn(&host, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
    unsigned long main = 0;
    x11::wait_until(60, [&] {
      auto w = x11::visible_windows("quillon");
      if (w.size() != 1) return false;
      main = w[0];
      auto g = x11::geometry(main);
      return g && g->width == 1400;
    });
    return main;
  }

  // Clicks the banner's button, which sits at the right end below the 40 px title bar, until the
  // package is asked for: the banner shows only once the page has the manifest, later on a busy machine.
  void click_install(unsigned long main, const std::string& picture) const {
    auto asked_for = [&](const std::string& path) {
      return read(site / "requests.log").find(path) != std::string::npos;
    };
    x11::wait_until(60, [&] { return asked_for("/latest.json"); });
    fs::create_directories(QUILLON_SCREENSHOT_DIR);
    x11::wait_until(60, [&] {
      auto g = x11::geometry(main);
      if (!g) return false;
      x11::screenshot(std::string(QUILLON_SCREENSHOT_DIR) + "/" + picture + ".png");
      x11::run("xdotool mousemove " + std::to_string(g->x + g->width - 70) + " " + std::to_string(g->y + 56) +
               " click 1");
      return x11::wait_until(5, [&] { return asked_for("/next.tar.gz"); });
    });
  }

  // The staging folders beside the installed application.
  std::vector<std::string> staged() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(stage.parent_path()))
      if (e.path().filename().string().starts_with(".stage-update-")) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path root, site, stage, marker, release;
  std::string base_url;
  pid_t server = -1, host = -1;
};

TEST_F(UpdateInHost, BannerInstallsTheSignedReleaseAndStartsIt) {
  write_manifest(site / "latest.json", "0.2.0", publish(release, site, "next", base_url, root, "key", "quillon 0.2.0"));
  const unsigned long main = start_host();
  if (main) click_install(main, "update-banner");
  const bool relaunched = x11::wait_until(30, [&] { return fs::exists(marker) && !read(marker).empty(); });
  x11::screenshot(std::string(QUILLON_SCREENSHOT_DIR) + "/update-after-click.png");
  int status = 0;
  const bool ended = x11::wait_until(10, [&] { return waitpid(host, &status, WNOHANG) == host; });
  const pid_t started = host;
  if (ended) host = -1;

  EXPECT_NE(main, 0u) << "main did not show";
  ASSERT_TRUE(relaunched) << "the released host was not started";
  // The new host replaced the old one in the same process.
  EXPECT_EQ(read(marker), std::to_string(started) + "\n");
  EXPECT_EQ(read(stage / "quillon"), read(release / "quillon"));
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(staged().empty());
}

// A package that fails its check leaves nothing of itself beside the
// application, and what an earlier run left staged goes at the next start.
TEST_F(UpdateInHost, FailedInstallLeavesNothingStaged) {
  write_manifest(site / "latest.json", "0.2.0", publish(release, site, "next", base_url, root, "key", "quillon 0.2.0"));
  {
    std::fstream f(site / "next.tar.gz", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f.put('\x55');
  }
  write(stage.parent_path() / ".stage-update-Ab12Cd" / "package.tar.gz", std::string(1 << 20, 'x'));
  write(stage.parent_path() / ".stage-notes" / "kept", "not a staging folder");

  const unsigned long main = start_host();
  const std::vector<std::string> at_start = staged();
  if (main) click_install(main, "update-failed-banner");
  const bool fetched =
      x11::wait_until(30, [&] { return read(site / "requests.log").find("/next.tar.gz") != std::string::npos; });
  const bool cleared = x11::wait_until(15, [&] { return staged().empty(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  x11::screenshot(std::string(QUILLON_SCREENSHOT_DIR) + "/update-failed.png");
  const bool running = waitpid(host, nullptr, WNOHANG) == 0;

  ASSERT_NE(main, 0u) << "main did not show";
  EXPECT_TRUE(at_start.empty()) << at_start.front();
  ASSERT_TRUE(fetched) << "the package was not downloaded";
  EXPECT_TRUE(cleared) << staged().front();
  EXPECT_TRUE(fs::exists(stage.parent_path() / ".stage-notes" / "kept"));
  EXPECT_EQ(read(stage / "quillon"), read(QUILLON_PROBE_HOST)) << "the application was replaced";
  EXPECT_TRUE(running) << "a failed install ended the host";
}

}  // namespace
