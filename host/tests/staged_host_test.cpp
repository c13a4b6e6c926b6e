// The staged application as a user starts it: the host executable with the
// real front end, beside a back-end service under bin/.

#include "x11_tools.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace quillon {
namespace {

namespace fs = std::filesystem;
namespace x11 = testing_x11;

const fs::path kStage = QUILLON_STAGE_DIR;

pid_t start(const fs::path& exe) {
  pid_t pid = -1;
  const std::string path = exe.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

// The exit status, or nothing if the process is still running after `seconds`.
std::optional<int> wait_exit(pid_t pid, double seconds) {
  std::optional<int> status;
  x11::wait_until(seconds, [&] {
    int s = 0;
    if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
    return status.has_value();
  });
  return status;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The children of `parent` whose command name is `name`.
std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && comm == name) out.push_back(std::stoi(pid));
  }
  return out;
}

std::string screenshot_path(const std::string& name) {
  fs::create_directories(QUILLON_SCREENSHOT_DIR);
  return std::string(QUILLON_SCREENSHOT_DIR) + "/" + name + ".png";
}

TEST(StagedHost, OnlySplashShowsWhileTheBackendNeverAnswers) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  const fs::path dir = fs::temp_directory_path() / ("quillon-silent-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  fs::copy_file(kStage / "quillon", dir / "quillon");
  fs::copy_file(QUILLON_FAKE_BACKEND, dir / "bin" / "Quillon.Api.exe");
  const fs::path pidfile = dir / "backend.pid";
  setenv("FAKE_BACKEND_PIDFILE", pidfile.c_str(), 1);  // the host passes its environment on

  pid_t host = start(dir / "quillon");
  ASSERT_GT(host, 0);
  const bool shown = x11::wait_until(20, [] { return !x11::visible_windows("quillon").empty(); });
  // The front end keeps retrying against a back end that never answers.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  auto windows = x11::visible_windows("quillon");
  x11::screenshot(screenshot_path("staged-splash-only"));
  std::optional<x11::Geometry> g = windows.size() == 1 ? x11::geometry(windows[0]) : std::nullopt;

  stop(host);
  pid_t backend = 0;
  std::ifstream(pidfile) >> backend;
  stop(backend);  // ending the host this way leaves the service running
  unsetenv("FAKE_BACKEND_PIDFILE");
  fs::remove_all(dir);

  ASSERT_TRUE(shown);
  EXPECT_GT(backend, 0);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_TRUE(g);
  const x11::Geometry s = x11::screen();
  EXPECT_EQ(g->width, 300);
  EXPECT_EQ(g->height, 200);
  EXPECT_NEAR(g->x, (s.width - 300) / 2.0, 1);
  EXPECT_NEAR(g->y, (s.height - 200) / 2.0, 1);
}

TEST(StagedHost, RealServiceRevealsMainAndClosingItEndsHostAndService) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  if (!fs::exists(kStage / "bin" / "Quillon.Api.exe")) GTEST_SKIP() << "the back-end service is not built";

  pid_t host = start(kStage / "quillon");
  ASSERT_GT(host, 0);
  unsigned long main = 0;
  const bool revealed = x11::wait_until(60, [&] {
    auto w = x11::visible_windows("quillon");
    if (w.size() != 1) return false;
    auto g = x11::geometry(w[0]);
    main = w[0];
    return g && g->width == 1400 && g->height == 860 && x11::active_window() == w[0];
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the page paint for the picture
  x11::screenshot(screenshot_path("staged-main"));
  auto services = children_named(host, "Quillon.Api.exe");
  if (!revealed) {
    stop(host);
    for (pid_t p : services) stop(p);
    FAIL() << "main did not show at 1400x860 with focus";
  }
  ASSERT_EQ(services.size(), 1u);

  x11::run("xdotool windowactivate --sync " + std::to_string(main) + " key alt+F4");
  auto status = wait_exit(host, 15);
  if (!status) stop(host);
  ASSERT_TRUE(status) << "the host still runs after its main window was closed";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(x11::wait_until(5, [&] { return !fs::exists("/proc/" + std::to_string(services[0])); }));
}

}  // namespace
}  // namespace quillon
