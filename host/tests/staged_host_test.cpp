// The staged application as a user starts it: the host executable with the
// real front end, beside a back-end service under bin/.

#include "x11_tools.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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
  SilentHost() : dir_(fs::temp_directory_path() / ("quillon-silent-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::copy_file(kStage / "quillon", dir_ / "quillon");
    fs::copy_file(QUILLON_FAKE_BACKEND, dir_ / "bin" / "Quillon.Api.exe");
    setenv("FAKE_BACKEND_PIDFILE", (dir_ / "backend.pid").c_str(), 1);  // the host passes its environment on
    host_ = start(dir_ / "quillon");
  }
  ~SilentHost() {
    stop_all();
    unsetenv("FAKE_BACKEND_PIDFILE");
    fs::remove_all(dir_);
  }
  pid_t host() const { return host_; }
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
  x11::wait_until(20, [&] { return !(windows = x11::visible_windows("quillon")).empty(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::optional<x11::Geometry> g = windows.size() == 1 ? x11::geometry(windows[0]) : std::nullopt;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto g = x11::geometry(main);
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

TEST(StagedHost, ServiceThatCannotStartIsShownAndTheHostEnds) {
  if (!service_built()) GTEST_SKIP() << "the host or the service is not built";
  // Another program on the service's port.
  const int squatter = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5555);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int yes = 1;
  ::setsockopt(squatter, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ASSERT_EQ(::bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port 5555 is taken";
  ASSERT_EQ(::listen(squatter, 8), 0);

  const fs::path err = fs::temp_directory_path() / ("quillon-squat-" + std::to_string(getpid()) + ".err");
  pid_t host = start(kStage / "quillon", err);
  auto read_err = [&] {
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const bool said =
      x11::wait_until(30, [&] { return read_err().find("Quillon's service could not start: ") != std::string::npos; });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  x11::screenshot(screenshot_path("staged-service-failed"));
  bool main_shown = false;
  for (auto w : x11::visible_windows("quillon"))
    if (auto g = x11::geometry(w); g && g->width >= 900) main_shown = true;
  const bool running = !wait_exit(host, 0.5);
  // Dismiss the message.
  x11::run(
      "for w in $(xdotool search --onlyvisible --name '^quillon$'); do xdotool windowactivate --sync $w key Return; "
      "done");
  auto status = wait_exit(host, 10);
  if (!status) stop(host);
  ::close(squatter);
  const std::string text = read_err();
  fs::remove(err);

  ASSERT_TRUE(said) << text;
  EXPECT_TRUE(running) << "the host ended before the message was seen";
  EXPECT_FALSE(main_shown);
  const auto line_start = text.find("Quillon's service could not start: ");
  const std::string line = text.substr(line_start, text.find('\n', line_start) - line_start);
  EXPECT_GT(line.size(), std::string("Quillon's service could not start: ").size() + 5) << line;
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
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
  const bool raised = x11::wait_until(5, [&] { return x11::active_window() == main; });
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
