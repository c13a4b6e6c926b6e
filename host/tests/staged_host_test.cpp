// The staged application as a user starts it: the host executable with the
// real front end, beside a back-end service under bin/.

#include "x11_tools.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

namespace quillon {
namespace {

namespace fs = std::filesystem;
namespace x11 = testing_x11;
using x11::close_and_wait;
using x11::revealed_main;
using x11::screenshot_path;
using x11::start;
using x11::stop;
using x11::wait_exit;

const fs::path kStage = QUILLON_STAGE_DIR;

fs::path state_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return fs::path(config ? config : "") / "com.brenvik.quillon" / ".window-state.json";
}

// A copy of the staged host beside the fake back end, which never answers,
// so the page never reveals main.
class SilentHost {
 public:
  // The host's standard error goes to `stderr_file` when one is given.
  explicit SilentHost(const fs::path& stderr_file = {})
      : dir_(fs::temp_directory_path() / ("quillon-silent-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::copy_file(kStage / "quillon", dir_ / "quillon");
    fs::copy_file(QUILLON_FAKE_BACKEND, dir_ / "bin" / "Quillon.Api.exe");
    setenv("FAKE_BACKEND_PIDFILE", (dir_ / "backend.pid").c_str(), 1);  // the host passes its environment on
    host_ = start(dir_ / "quillon", stderr_file);
  }
  ~SilentHost() {
    stop_all();
    unsetenv("FAKE_BACKEND_PIDFILE");
    fs::remove_all(dir_);
  }
  pid_t host() const { return host_; }
  const fs::path& dir() const { return dir_; }
  // The test waited for the host itself.
  void host_ended() { host_ = -1; }
  // Ends the host and its back end; the back end's pid, 0 if it never started.
  pid_t stop_all() {
    stop(std::exchange(host_, -1));
    pid_t backend = 0;
    std::ifstream(dir_ / "backend.pid") >> backend;
    stop(backend);  // gone with its host already; stopped here in case it is not
    return backend;
  }

 private:
  fs::path dir_;
  pid_t host_ = -1;
};

void write_state(const std::string& text) {
  fs::create_directories(state_file().parent_path());
  std::ofstream(state_file()) << text;
}

TEST(StagedHost, OnlySplashShowsWhileTheBackendNeverAnswers) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  // A saved entry never shows main, not even one that says it was visible.
  write_state(R"({"main": {"width": 1000, "height": 700, "x": 100, "y": 100, "prev_x": 0, "prev_y": 0,
    "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})");

  SilentHost silent;
  ASSERT_GT(silent.host(), 0);
  const bool shown = x11::wait_until(20, [] { return !x11::visible_windows("quillon").empty(); });
  // The front end keeps retrying against a back end that never answers.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  auto windows = x11::visible_windows("quillon");
  x11::screenshot(screenshot_path("staged-splash-only"));
  std::optional<x11::Geometry> g = windows.size() == 1 ? x11::geometry(windows[0]) : std::nullopt;
  const pid_t backend = silent.stop_all();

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

// The file holds physical pixels: at scale 2 a saved place of 200,100 is
// 100,50 in the toolkit's units, which the display shows at 200,100 again.
TEST(StagedHost, SavedPositionIsInPhysicalPixelsAtAnyScale) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  write_state(R"({"splash": {"width": 600, "height": 400, "x": 200, "y": 100, "prev_x": 0, "prev_y": 0,
    "maximized": false, "visible": true, "decorated": false, "fullscreen": false}})");
  setenv("GDK_SCALE", "2", 1);
  SilentHost silent;
  unsetenv("GDK_SCALE");
  ASSERT_GT(silent.host(), 0);
  std::vector<unsigned long> windows;
  std::optional<x11::Geometry> g;
  // The window manager places the window after it shows.
  x11::wait_until(20, [&] {
    windows = x11::visible_windows("quillon");
    g = windows.size() == 1 ? x11::geometry(windows[0]) : std::nullopt;
    return g && g->x == 200 && g->y == 100;
  });
  silent.stop_all();

  ASSERT_TRUE(g) << windows.size() << " windows";
  EXPECT_EQ(g->x, 200);
  EXPECT_EQ(g->y, 100);
  EXPECT_EQ(g->width, 600);  // the splash's fixed 300 units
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
  auto services = x11::processes_below(host, "Quillon.Api.exe");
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

nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in, nullptr, false);
}

bool service_built() { return fs::exists(kStage / "quillon") && fs::exists(kStage / "bin" / "Quillon.Api.exe"); }

TEST(StagedHost, WindowStateIsWrittenAtExitAndComesBack) {
  if (!service_built()) GTEST_SKIP() << "the host or the service is not built";
  fs::remove(state_file());

  // First start: no file; both entries are written when the loop ends.
  pid_t host = start(kStage / "quillon");
  unsigned long main = revealed_main();
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(close_and_wait(host, main));
  nlohmann::json saved = read_json(state_file());
  ASSERT_TRUE(saved.is_object()) << "no readable " << state_file();
  ASSERT_TRUE(saved.contains("main") && saved.contains("splash")) << saved.dump();
  EXPECT_EQ(saved["main"]["width"], 1400);
  EXPECT_EQ(saved["main"]["height"], 860);
  EXPECT_EQ(saved["splash"]["width"], 300);

  struct Case {
    const char* what;
    nlohmann::json entry;
    x11::Geometry expected;  // x < 0: any place on the screen
  } cases[] = {
      {"size and position",
       {{"width", 1000}, {"height", 700}, {"x", 200}, {"y", 150}, {"prev_x", 0}, {"prev_y", 0}, {"maximized", false}},
       {200, 150, 1000, 700}},
      {"position on no monitor",
       {{"width", 1000}, {"height", 700}, {"x", 9000}, {"y", 9000}, {"prev_x", 0}, {"prev_y", 0}, {"maximized", false}},
       {-1, -1, 1000, 700}},
      {"maximised",
       {{"width", 1000}, {"height", 700}, {"x", 0}, {"y", 0}, {"prev_x", 200}, {"prev_y", 150}, {"maximized", true}},
       {0, 0, x11::screen().width, x11::screen().height}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json file = saved;
    for (auto& [key, value] : c.entry.items()) file["main"][key] = value;
    std::ofstream(state_file()) << file.dump(2);
    host = start(kStage / "quillon");
    // Hidden until the page reveals it, whatever the entry says.
    main = revealed_main();
    ASSERT_NE(main, 0u);
    // The window manager places the window after it shows.
    std::optional<x11::Geometry> g;
    x11::wait_until(10, [&] {
      g = x11::geometry(main);
      return g && g->width == c.expected.width && g->height == c.expected.height &&
             (c.expected.x < 0 || (g->x == c.expected.x && g->y == c.expected.y));
    });
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, c.expected.width);
    EXPECT_EQ(g->height, c.expected.height);
    if (c.expected.x >= 0) {
      EXPECT_EQ(g->x, c.expected.x);
      EXPECT_EQ(g->y, c.expected.y);
    } else {
      EXPECT_LT(g->x, x11::screen().width);
      EXPECT_LT(g->y, x11::screen().height);
    }
    ASSERT_TRUE(close_and_wait(host, main));
    nlohmann::json after = read_json(state_file());
    if (c.entry["maximized"] == true) {
      EXPECT_EQ(after["main"]["maximized"], true);
      EXPECT_EQ(after["main"]["width"], 1000) << "the size before maximising is kept";
    }
  }
}

// Ended by a signal (kill's, Ctrl+C's, a logout's) the app ends as it does
// when its window is closed: the state is saved, the service ends with it and
// the exit code is 0. The next start shows main where it was.
class EndedBySignal : public testing::TestWithParam<int> {};

TEST_P(EndedBySignal, SavesTheWindowStateAndEndsTheService) {
  if (!service_built()) GTEST_SKIP() << "the host or the service is not built";
  fs::remove(state_file());
  pid_t host = start(kStage / "quillon");
  unsigned long main = revealed_main();
  if (main == 0) stop(host);
  ASSERT_NE(main, 0u);
  const std::string id = std::to_string(main);
  // Asked again while it has not taken: a busy page may miss the first resize.
  std::optional<x11::Geometry> placed;
  for (int tries = 0; tries < 4 && !(placed && placed->width == 1000 && placed->height == 700); ++tries) {
    x11::run("xdotool windowsize --sync " + id + " 1000 700 windowmove --sync " + id + " 200 150");
    x11::wait_until(5, [&] {
      placed = x11::geometry(main);
      return placed && placed->width == 1000 && placed->height == 700;
    });
  }
  if (!placed || placed->width != 1000) stop(host);
  ASSERT_TRUE(placed && placed->width == 1000 && placed->height == 700) << "the window did not take its new size";
  const auto services = x11::processes_below(host, "Quillon.Api.exe");
  ::kill(host, GetParam());
  const auto status = wait_exit(host, 20);
  if (!status) stop(host);
  ASSERT_TRUE(status) << "the host still runs after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  ASSERT_EQ(services.size(), 1u);
  EXPECT_TRUE(x11::wait_until(5, [&] { return !fs::exists("/proc/" + std::to_string(services[0])); }));
  const nlohmann::json saved = read_json(state_file());
  ASSERT_TRUE(saved.is_object()) << "no readable " << state_file();
  EXPECT_EQ(saved["main"]["width"], 1000) << saved.dump();
  EXPECT_EQ(saved["main"]["height"], 700) << saved.dump();

  host = start(kStage / "quillon");
  main = revealed_main();
  std::optional<x11::Geometry> again;
  x11::wait_until(10, [&] {
    again = main ? x11::geometry(main) : std::nullopt;
    return again && again->x == placed->x && again->y == placed->y && again->width == 1000;
  });
  if (main == 0 || !close_and_wait(host, main)) stop(host);
  ASSERT_TRUE(again);
  EXPECT_EQ(std::pair(again->x, again->y), std::pair(placed->x, placed->y));
  EXPECT_EQ(std::pair(again->width, again->height), std::pair(1000, 700));
}

INSTANTIATE_TEST_SUITE_P(StagedHost, EndedBySignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

constexpr std::string_view kStartFailed = "Quillon's service could not start: ";

// The message line of a failed start in the host's standard error, or "".
std::string failure_line(const std::string& text) {
  const auto at = text.find(kStartFailed);
  return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

// Another program on the service's port: one that accepts and never answers,
// or one that answers every call as an empty workspace would, to the page's
// origin, and notes what it was asked.
class Squatter {
 public:
  explicit Squatter(bool answers) : answers_(answers) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5555);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
    if (bound_ && answers_) server_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~Squatter() {
    server_ = {};  // stops and joins
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  std::string asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  void serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0) break;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        asked_ += head.substr(0, head.find("\r\n")) + "\n";
      }
      const bool preflight = head.starts_with("OPTIONS ");
      const std::string answer = std::string(preflight ? "HTTP/1.1 204 No Content\r\n" : "HTTP/1.1 200 OK\r\n") +
                                 "Access-Control-Allow-Origin: quillon://localhost\r\n"
                                 "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n"
                                 "Access-Control-Allow-Headers: *\r\n"
                                 "Content-Type: application/json\r\nConnection: close\r\n" +
                                 (preflight ? "\r\n" : "Content-Length: 2\r\n\r\n[]");
      (void)!::write(c, answer.data(), answer.size());
      ::close(c);
    }
  }

  bool answers_;
  int fd_ = -1;
  bool bound_ = false;
  std::mutex mutex_;
  std::string asked_;
  std::jthread server_;
};

struct FailedStart {
  std::string line;      // the message line on standard error
  bool running = false;  // the host still ran while the message showed
  bool main_shown = false;
  bool splash_shown = false;
  std::optional<int> status;  // after the message was dismissed
};

// Watches a host whose service cannot start for `watch` seconds after its
// message, then dismisses the message.
FailedStart watch_failed_start(pid_t host, const fs::path& err, double watch, const std::string& picture) {
  FailedStart seen;
  x11::wait_until(30, [&] { return !failure_line(read_text(err)).empty(); });
  // The windows hide just after the line.
  x11::wait_until(10, [] {
    for (auto w : x11::visible_windows("quillon")) {
      auto g = x11::geometry(w);
      if (g && g->width == 300 && g->height == 200) return false;
    }
    return true;
  });
  // Main would show over the other program within this time.
  x11::wait_until(watch, [&] {
    for (auto w : x11::visible_windows("quillon")) {
      auto g = x11::geometry(w);
      if (g && g->width >= 900) seen.main_shown = true;
      if (g && g->width == 300 && g->height == 200) seen.splash_shown = true;
    }
    return seen.main_shown;
  });
  x11::screenshot(screenshot_path(picture));
  seen.running = !wait_exit(host, 0.5);
  x11::run(
      "for w in $(xdotool search --onlyvisible --name '^quillon$'); do xdotool windowactivate --sync $w key Return; "
      "done");
  seen.status = wait_exit(host, 10);
  if (!seen.status) stop(host);
  seen.line = failure_line(read_text(err));
  return seen;
}

fs::path stderr_file(const std::string& name) {
  return fs::temp_directory_path() / ("quillon-" + name + "-" + std::to_string(getpid()) + ".err");
}

// The service cannot listen because another program holds the port: its
// message shows, the splash goes, and main never shows, also when that
// program answers the page as the service would. Main's saved state stays
// as it was: a maximised window comes back maximised at the next start.
class ServiceThatCannotStart : public testing::TestWithParam<bool> {};

TEST_P(ServiceThatCannotStart, IsShownAndTheHostEndsWithoutShowingMain) {
  if (!service_built()) GTEST_SKIP() << "the host or the service is not built";
  const bool answers = GetParam();
  Squatter squatter(answers);
  ASSERT_TRUE(squatter.bound()) << "port 5555 is taken";
  const nlohmann::json saved_main = {{"width", 1000},
                                     {"height", 700},
                                     {"x", 0},
                                     {"y", 0},
                                     {"prev_x", 200},
                                     {"prev_y", 150},
                                     {"maximized", true},
                                     {"visible", true},
                                     {"decorated", false},
                                     {"fullscreen", false}};
  write_state(nlohmann::json{{"main", saved_main}}.dump(2));

  const fs::path err = stderr_file("squat");
  pid_t host = start(kStage / "quillon", err);
  ASSERT_GT(host, 0);
  // The page loads its collections from the other program at once when it answers.
  if (answers) x11::wait_until(30, [&] { return squatter.asked().find("GET /api/collections") != std::string::npos; });
  const FailedStart seen =
      watch_failed_start(host, err, answers ? 8 : 2, answers ? "staged-squatter" : "staged-service-failed");
  const std::string text = read_text(err);
  fs::remove(err);

  ASSERT_FALSE(seen.line.empty()) << text;
  if (answers) {
    EXPECT_NE(squatter.asked().find("GET /api/collections"), std::string::npos) << squatter.asked();
  }
  EXPECT_TRUE(seen.running) << "the host ended before the message was seen";
  EXPECT_FALSE(seen.main_shown);
  EXPECT_FALSE(seen.splash_shown) << "the splash stayed on screen";
  EXPECT_NE(seen.line.find("5555"), std::string::npos) << "the service's own reason: " << seen.line;
  ASSERT_TRUE(seen.status);
  EXPECT_TRUE(WIFEXITED(*seen.status) && WEXITSTATUS(*seen.status) == 1) << *seen.status;
  EXPECT_EQ(read_json(state_file())["main"], saved_main);
}

INSTANTIATE_TEST_SUITE_P(StagedHost, ServiceThatCannotStart, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "AnswersHttp" : "NeverAnswers";
                         });

// A service that said it listens and ended at once: its exit is the reason,
// not the listening line it wrote last.
TEST(StagedHost, ServiceThatEndsRightAfterListeningIsReportedByItsExit) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  setenv("FAKE_BACKEND_MODE", "listen-then-exit", 1);
  const fs::path err = stderr_file("exit");
  SilentHost silent(err);
  unsetenv("FAKE_BACKEND_MODE");
  ASSERT_GT(silent.host(), 0);
  const FailedStart seen = watch_failed_start(silent.host(), err, 1, "staged-service-ended");
  if (seen.status) silent.host_ended();
  const std::string text = read_text(err);
  fs::remove(err);

  EXPECT_EQ(seen.line, "Quillon's service could not start: it ended with exit code 3") << text;
  EXPECT_TRUE(seen.running);
  ASSERT_TRUE(seen.status);
  EXPECT_TRUE(WIFEXITED(*seen.status) && WEXITSTATUS(*seen.status) == 1) << *seen.status;
}

// Update staging folders beside the application: a second launch, which
// ends at once, removes none of them; the next start as the one instance
// removes those that no running process holds, never one held while it
// installs.
TEST(StagedHost, SecondLaunchLeavesTheRunningInstancesUpdateAlone) {
  if (!fs::exists(kStage / "quillon")) GTEST_SKIP() << "the host is not staged (no front-end build)";
  SilentHost first;
  ASSERT_GT(first.host(), 0);
  // It holds the instance lock before it makes its windows.
  ASSERT_TRUE(x11::wait_until(20, [] { return !x11::visible_windows("quillon").empty(); }));
  const std::string prefix = "." + first.dir().filename().string() + "-update-";
  const fs::path stale = first.dir().parent_path() / (prefix + "Stale1");
  const fs::path installing = first.dir().parent_path() / (prefix + "Inst01");
  for (const auto& folder : {stale, installing}) fs::create_directories(folder);
  std::ofstream(installing / "package.tar.gz") << "package";
  const int held = ::open(installing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // as an install holds it
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const pid_t second = start(first.dir() / "quillon");
  const auto status = wait_exit(second, 15);
  if (!status) stop(second);
  const bool kept_by_second = fs::exists(stale) && fs::exists(installing / "package.tar.gz");
  first.stop_all();

  const pid_t next = start(first.dir() / "quillon");
  const bool stale_removed = x11::wait_until(20, [&] { return !fs::exists(stale); });
  const bool held_kept = fs::exists(installing / "package.tar.gz");
  stop(next);
  first.stop_all();  // the service of the next start
  ::close(held);
  for (const auto& folder : {stale, installing}) fs::remove_all(folder);

  ASSERT_TRUE(status) << "the second launch keeps running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_TRUE(kept_by_second) << "the second launch removed staging folders";
  EXPECT_TRUE(stale_removed) << "the start as the one instance left a stale folder";
  EXPECT_TRUE(held_kept) << "a folder held by its install was removed";
}

TEST(StagedHost, SecondLaunchRaisesTheFirstAndEnds) {
  if (!service_built()) GTEST_SKIP() << "the host or the service is not built";
  pid_t first = start(kStage / "quillon");
  unsigned long main = revealed_main();
  ASSERT_NE(main, 0u);
  x11::run("xdotool windowminimize --sync " + std::to_string(main));
  pid_t second = start(kStage / "quillon");
  auto status = wait_exit(second, 15);
  if (!status) stop(second);
  // A deadline for a hang only: a loaded display hands the focus over late.
  const bool raised = x11::wait_until(20, [&] { return x11::active_window() == main; });
  const auto services = x11::processes_below(first, "Quillon.Api.exe");
  const bool first_running = !wait_exit(first, 0.1);
  if (first_running) close_and_wait(first, main);

  ASSERT_TRUE(status) << "the second launch keeps running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(first_running);
  EXPECT_EQ(services.size(), 1u);
  EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace quillon
