// Real windows on an X display with the fixture front end: the pages probe
// the bridge, the grants and the page policy and report back through a
// command only this test adds. The rest is the application as it ships:
// its plugins, its supervisor (with the fake back end under bin/) and its
// own commands.

#include "config/app_config.h"
#include "lib/backend_process.h"
#include "lib/host_commands.h"
#include "lib/host_main.h"
#include "x11_tools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillon::embedded {
extern const quillon::config::AssetTable fixture_assets;
}

namespace quillon {
namespace {

using nlohmann::json;
namespace x11 = testing_x11;
using x11::screenshot_path;

struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<json> main, splash, revealed, files;
  int main_loads = 0;  // reports of the main page, one per load
  std::vector<json> from_frames, events;
  bool splash_checked = false;  // the main page waits for this before its next step

  template <class F>
  bool wait(double seconds, F ready) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ready(*this); });
  }

  // Lets the main page go on to the hand-over at once and waits for it.
  bool wait_for_reveal(double seconds) {
    {
      std::lock_guard lock(mutex);
      splash_checked = true;
    }
    changed.notify_all();
    return wait(seconds, [](Reports& r) { return r.revealed.has_value(); });
  }

  // Waits for the main page's first report, then lets the page go on.
  bool release_main(double seconds) {
    const bool reported = wait(seconds, [](Reports& r) { return r.main.has_value(); });
    {
      std::lock_guard lock(mutex);
      splash_checked = true;
    }
    changed.notify_all();
    return reported;
  }
};

// The application with the probe's report command in front of the host's
// own command handler. `next` is what the main page does after its report.
// `adjust` may change the configuration before the application is built.
shell::App probe_app(Reports& reports, std::string next, bool developer_tools = false,
                     const std::function<void(config::AppContext&)>& adjust = {}) {
  shell::Builder builder;
  quillon_lib::configure_builder(builder);
  builder.developer_tools(developer_tools);
  builder.invoke_handler(
      [&reports, next](shell::AppHandle& app, const shell::Invocation& call, const shell::Responder& responder) {
        if (call.name != "probe_report") return quillon_lib::handle_invoke(app, call, responder);
        bool first_main_report = false;
        {
          std::lock_guard lock(reports.mutex);
          const json& args = call.args;
          if (args.value("from", "") == "frame")
            reports.from_frames.push_back(args);
          else if (args.contains("event"))
            reports.events.push_back(args);
          else if (args.value("phase", "") == "files")
            reports.files = args["files"];
          else if (args.contains("phase"))
            reports.revealed = args;
          else if (call.window_label == "main")
            reports.main = args, ++reports.main_loads, first_main_report = true;
          else
            reports.splash = args;
        }
        reports.changed.notify_all();
        if (!first_main_report) {
          responder.resolve("ok");
        } else {
          // Answered off the main thread once the test has looked at the screen.
          app.spawn([&reports, next, responder] {
            reports.wait(60, [](Reports& r) { return r.splash_checked; });
            responder.resolve(next);
          });
        }
        return true;
      });
  auto context = config::build_app_context(embedded::fixture_assets);
  if (adjust) adjust(context);
  auto app = builder.build(std::move(context));
  if (!app) {
    ADD_FAILURE() << app.error();
    std::abort();
  }
  return std::move(*app);
}

pid_t backend_pid(shell::AppHandle app) {
  auto& state = app.state<quillon_lib::BackendProcess>();
  std::lock_guard lock(state.mutex);
  return state.child ? state.child->pid : -1;
}

// Whatever a test's outcome, the fake back end does not outlive it.
struct StopBackendAtEnd {
  shell::AppHandle app;
  ~StopBackendAtEnd() { quillon_lib::kill_backend(app.state<quillon_lib::BackendProcess>()); }
};

bool centred(const x11::Geometry& g, int width, int height) {
  const x11::Geometry s = x11::screen();
  return g.width == width && g.height == height && std::abs(g.x - (s.width - width) / 2) <= 1 &&
         std::abs(g.y - (s.height - height) / 2) <= 1;
}

TEST(ProbeWindow, BridgeGrantsAndPagePolicy) {
  Reports reports;
  shell::App app = probe_app(reports, "done");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  std::jthread watcher([&] {
    bool both = reports.wait(45, [](Reports& r) { return r.main && r.splash; });
    {
      std::lock_guard lock(reports.mutex);
      reports.splash_checked = true;
    }
    reports.changed.notify_all();
    if (!both) ADD_FAILURE() << "no report from " << (reports.main ? "splash" : "main");
    handle.exit(0);
  });
  app.run();
  watcher.join();
  ASSERT_TRUE(reports.main && reports.splash);

  const json& m = (*reports.main)["results"];
  SCOPED_TRACE(m.dump(2));
  EXPECT_EQ(m["label"], "main");
  // Inline scripts run only by nonce or hash; a script added later has neither.
  EXPECT_EQ(m["inlineScripts"], (json{"first", "second"}));
  EXPECT_EQ(m["injectedRan"], false);
  EXPECT_FALSE(m["violations"].empty());

  auto ok = [](json v) { return json{{"ok", true}, {"value", v}}; };
  auto refused = [](std::string text) { return json{{"ok", false}, {"error", text}}; };
  EXPECT_EQ(m["version"], ok("0.1.2082"));
  EXPECT_EQ(m["isVisible"], ok(false));  // main stays hidden until the hand-over
  EXPECT_EQ(m["setSize"], refused("Command plugin:window|set_size not allowed by ACL"));
  EXPECT_EQ(m["readFile"], refused("Command plugin:fs|read_file not allowed by ACL"));
  EXPECT_EQ(m["unregistered"], refused("Command plugin:process|restart not allowed by ACL"));
  // The build's endpoint cannot be reached here: a failed fetch rejects, never "no update".
  EXPECT_EQ(m["updateCheck"]["ok"], false);
  EXPECT_TRUE(m["updateCheck"].value("error", "").starts_with("could not fetch the update manifest: "));
  EXPECT_EQ(m["unknownOwn"], refused("Command no_such_command not found"));
  EXPECT_EQ(m["caseVariant"], refused("Command Show_main_window not found"));
  EXPECT_TRUE(m["listen"]["ok"]);
  EXPECT_EQ(m["ping"], (json{{"n", 42}}));
  EXPECT_EQ(m["localStorage"], "kept");
  EXPECT_EQ(m["assetTypes"], (json{{"logo.svg", "image/svg+xml"}, {"probe.js", "text/javascript"}}));

  // A frame of the page posting straight to the handler, with no key and
  // with a guessed one, is refused; the test's command never saw it.
  const json& frame = m["frame"];
  ASSERT_TRUE(frame.is_object());
  EXPECT_EQ(frame["hasBridge"], false);
  EXPECT_EQ(frame["hasHandler"], true);
  EXPECT_EQ(frame["posts"], (json{{{"ok", false}, {"error", "bridge call refused"}},
                                  {{"ok", false}, {"error", "bridge call refused"}}}));
  EXPECT_TRUE(reports.from_frames.empty());

  // Navigating away from the app's origin is refused.
  EXPECT_EQ(m["navigation"]["after"], m["navigation"]["before"]);
  EXPECT_TRUE(m["navigation"]["after"].get<std::string>().starts_with("quillon://localhost/"));

  const json& s = (*reports.splash)["results"];
  EXPECT_EQ(s["label"], "splash");
  EXPECT_EQ(s["minimize"], refused("Command plugin:window|minimize not allowed by ACL"));
  EXPECT_EQ(s["version"], refused("Command plugin:app|version not allowed by ACL"));
}

TEST(ProbeWindow, SplashHandsOverToMainAndClosingMainEndsTheApplication) {
  Reports reports;
  shell::App app = probe_app(reports, "reveal");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};

  std::optional<x11::Geometry> splash_geometry, main_geometry;
  std::size_t visible_before = 0, visible_after = 0;
  bool main_active = false;
  pid_t backend = -1;
  std::jthread watcher([&] {
    if (!reports.wait(45, [](Reports& r) { return r.main.has_value(); })) {
      ADD_FAILURE() << "no report from main";
      return handle.exit(1);
    }
    // Before the hand-over only the splash window shows.
    x11::wait_until(10, [] { return x11::visible_windows("quillon").size() == 1; });
    auto before = x11::visible_windows("quillon");
    visible_before = before.size();
    if (!before.empty()) splash_geometry = x11::geometry(before[0]);
    x11::screenshot(screenshot_path("probe-splash"));
    {
      std::lock_guard lock(reports.mutex);
      reports.splash_checked = true;
    }
    reports.changed.notify_all();

    if (!reports.wait(20, [](Reports& r) { return r.revealed.has_value(); })) {
      ADD_FAILURE() << "no report after the hand-over";
      return handle.exit(1);
    }
    // The bound only ends a hang: a display shared with a busy machine hands the focus over late.
    x11::wait_until(20, [] {
      auto w = x11::visible_windows("quillon");
      auto g = w.size() == 1 ? x11::geometry(w[0]) : std::nullopt;
      return g && g->width == 1400 && x11::active_window() == w[0];
    });
    auto after = x11::visible_windows("quillon");
    visible_after = after.size();
    if (!after.empty()) {
      main_geometry = x11::geometry(after[0]);
      main_active = x11::active_window() == after[0];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // let the page paint for the picture
    x11::screenshot(screenshot_path("probe-main"));
    backend = backend_pid(handle);
    handle.window("main").close();
  });
  const int code = app.run();  // returns once the last window is gone
  watcher.join();

  EXPECT_EQ(code, 0);
  EXPECT_EQ(visible_before, 1u);
  ASSERT_TRUE(splash_geometry);
  EXPECT_TRUE(centred(*splash_geometry, 300, 200)) << splash_geometry->x << "," << splash_geometry->y << " "
                                                   << splash_geometry->width << "x" << splash_geometry->height;
  ASSERT_TRUE(reports.revealed);
  EXPECT_EQ((*reports.revealed)["reveal"], (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(visible_after, 1u);
  ASSERT_TRUE(main_geometry);
  EXPECT_EQ(main_geometry->width, 1400);
  EXPECT_EQ(main_geometry->height, 860);
  EXPECT_TRUE(main_active);

  // The main window's destruction stopped the back end.
  ASSERT_GT(backend, 0);
  EXPECT_EQ(backend_pid(handle), -1);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(backend)));
}

// A service stopped on purpose never says it listens: the hand-over that
// waited for it and one asked for afterwards both answer null, and main,
// never handed over, stays hidden.
TEST(ProbeWindow, ShowMainWindowAnswersOnceTheServiceWasStopped) {
  setenv("FAKE_BACKEND_MODE", "quiet", 1);  // it never says it listens
  Reports reports;
  shell::App app = probe_app(reports, "stop-then-reveal");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  bool main_shown = false;
  std::jthread watcher([&] {
    if (!reports.release_main(45)) {
      ADD_FAILURE() << "no report from main";
      return handle.exit(1);
    }
    if (reports.wait(20, [](Reports& r) { return r.revealed.has_value(); }))
      main_shown = x11::wait_until(2, [] {
        for (auto w : x11::visible_windows("quillon"))
          if (auto g = x11::geometry(w); g && g->width >= 900) return true;
        return false;
      });
    handle.exit(0);
  });
  app.run();
  watcher.join();
  unsetenv("FAKE_BACKEND_MODE");

  ASSERT_TRUE(reports.revealed) << "show_main_window never answered";
  const json answered = {{"ok", true}, {"value", nullptr}};
  for (const char* call : {"stop", "pending", "later"}) EXPECT_EQ((*reports.revealed)[call], answered) << call;
  EXPECT_FALSE(main_shown);
}

// The frameless main window is moved, maximised and resized from the page:
// the drag-region script on the title bar, the shell's edges.
TEST(ProbeWindow, TitleBarDragsAndMaximisesAndEdgesResizeDownToTheMinimum) {
  Reports reports;
  shell::App app = probe_app(reports, "reveal");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};

  std::optional<x11::Geometry> shown, maximised, restored, moved, shrunk;
  auto pointer = [](const std::string& actions) { x11::run("xdotool " + actions); };
  auto main_geometry = [] {
    auto w = x11::visible_windows("quillon");
    return w.size() == 1 ? x11::geometry(w[0]) : std::nullopt;
  };
  std::jthread watcher([&] {
    if (!reports.wait_for_reveal(45)) {
      ADD_FAILURE() << "no report after the hand-over";
      return handle.exit(1);
    }
    x11::wait_until(10, [&] {
      auto g = main_geometry();
      return g && g->width == 1400;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    shown = main_geometry();
    if (!shown) return handle.window("main").close();
    const x11::Geometry s = x11::screen();
    auto at = [&](int x, int y) { return std::to_string(shown->x + x) + " " + std::to_string(shown->y + y); };

    auto width_is = [&](int width) {
      return [&main_geometry, width] {
        auto g = main_geometry();
        return g && g->width == width;
      };
    };
    // A busy display may read a double click as two single ones: it is clicked again.
    auto double_click_until = [&](const std::function<bool()>& done) {
      for (int tries = 0; tries < 3; ++tries) {
        pointer("mousemove " + at(300, 20) + " click --repeat 2 --delay 80 1");
        if (x11::wait_until(10, done)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // not a triple click
      }
    };

    // Double click on the title bar, twice.
    double_click_until(width_is(s.width));
    maximised = main_geometry();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // not a triple click
    double_click_until(width_is(1400));
    restored = main_geometry();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    // Press on the title bar and move: the window follows.
    if (restored) {
      const int x = restored->x + 300, y = restored->y + 20;
      pointer("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.2 mousemove " +
              std::to_string(x + 50) + " " + std::to_string(y + 50) + " sleep 0.2 mousemove " +
              std::to_string(x + 150) + " " + std::to_string(y + 100) + " sleep 0.3 mouseup 1");
      x11::wait_until(5, [&] {
        auto g = main_geometry();
        return g && g->x != restored->x;
      });
      moved = main_geometry();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Drag the bottom-right corner far inwards: it stops at 900 x 600.
    if (moved) {
      const int x = moved->x + moved->width - 2, y = moved->y + moved->height - 2;
      pointer("mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + std::to_string(x - 400) + " " + std::to_string(y - 300) +
              " sleep 0.2 mousemove " + std::to_string(x - 1000) + " " + std::to_string(y - 700) +
              " sleep 0.3 mouseup 1");
      x11::wait_until(5, [&] {
        auto g = main_geometry();
        return g && g->width < 1400;
      });
      shrunk = main_geometry();
    }
    x11::screenshot(screenshot_path("probe-resized"));
    handle.window("main").close();
  });
  EXPECT_EQ(app.run(), 0);
  watcher.join();

  ASSERT_TRUE(shown && maximised && restored && moved && shrunk);
  const x11::Geometry s = x11::screen();
  EXPECT_EQ(std::pair(maximised->width, maximised->height), std::pair(s.width, s.height));
  EXPECT_EQ(std::pair(restored->width, restored->height), std::pair(1400, 860));
  EXPECT_EQ(moved->x - restored->x, 150);
  EXPECT_EQ(moved->y - restored->y, 100);
  EXPECT_EQ(std::pair(moved->width, moved->height), std::pair(1400, 860));
  EXPECT_EQ(std::pair(shrunk->width, shrunk->height), std::pair(900, 600));
  EXPECT_EQ(std::pair(shrunk->x, shrunk->y), std::pair(moved->x, moved->y));
}

// WebKit's own menu (Back, Forward, Reload) does not open on the app's pages;
// with the developer tools on it does, which shows the check sees a menu.
class ContextMenu : public testing::TestWithParam<bool> {};

TEST_P(ContextMenu, OpensOnlyWithDeveloperTools) {
  const bool tools = GetParam();
  Reports reports;
  shell::App app = probe_app(reports, "reveal", tools);
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  // Menus are override-redirect windows straight below the root.
  auto shown_at_top = [] { return x11::run("xdotool search --onlyvisible --maxdepth 1 --class '.*'"); };
  std::string before, after;
  std::jthread watcher([&] {
    if (!reports.wait_for_reveal(45)) {
      ADD_FAILURE() << "no report after the hand-over";
      return handle.exit(1);
    }
    std::vector<unsigned long> main;
    x11::wait_until(10, [&] { return (main = x11::visible_windows("quillon")).size() == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    before = shown_at_top();
    if (!main.empty()) x11::run("xdotool mousemove --window " + std::to_string(main[0]) + " 700 400 click 3");
    // A menu that opens may take long on a busy machine; one that must not gets a short look.
    x11::wait_until(tools ? 30 : 3, [&] { return shown_at_top() != before; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    after = shown_at_top();
    x11::run("xdotool key Escape");
    handle.window("main").close();
  });
  app.run();
  watcher.join();
  EXPECT_EQ(after != before, tools) << "before:\n" << before << "after:\n" << after;
}

INSTANTIATE_TEST_SUITE_P(Probe, ContextMenu, testing::Bool());

// A free loopback port, for a server the test expects or forbids.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    ADD_FAILURE() << "no free port";
  ::close(fd);
  return ntohs(address.sin_port);
}

bool listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// WebKit's remote inspector, asked for through the environment, is served
// (to every user of the machine) only with the developer tools on; under
// --automation only the WebDriver server's channel to the page is. WebKit
// serves one inspector per process, so each case names one variable.
struct InspectorCase {
  const char* name;
  bool developer_tools, automation;
  const char* variable;
  bool served;
};

class Inspector : public testing::TestWithParam<InspectorCase> {};

TEST_P(Inspector, IsServedOnlyWithDeveloperTools) {
  const InspectorCase& c = GetParam();
  const int port = free_port();
  setenv(c.variable, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  Reports reports;
  shell::App app = probe_app(reports, "reveal", c.developer_tools,
                             [&c](config::AppContext& context) { context.automation = c.automation; });
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  bool served = false;
  std::jthread watcher([&] {
    if (!reports.wait_for_reveal(45)) ADD_FAILURE() << "no report after the hand-over";
    // The page runs, so WebKit has started; a server it makes listens by now or soon.
    x11::wait_until(c.served ? 10 : 2, [&] { return (served = listens(port)) == c.served; });
    handle.window("main").close();
    handle.exit(0);
  });
  app.run();
  watcher.join();
  EXPECT_EQ(served, c.served);
  EXPECT_EQ(std::getenv(c.variable) != nullptr, c.served);
}

constexpr const char* kServer = "WEBKIT_INSPECTOR_SERVER";
constexpr const char* kHttpServer = "WEBKIT_INSPECTOR_HTTP_SERVER";

INSTANTIATE_TEST_SUITE_P(Probe, Inspector,
                         testing::Values(InspectorCase{"Off", false, false, kServer, false},
                                         InspectorCase{"OffHttp", false, false, kHttpServer, false},
                                         InspectorCase{"DeveloperTools", true, false, kServer, true},
                                         InspectorCase{"DeveloperToolsHttp", true, false, kHttpServer, true},
                                         InspectorCase{"Automation", false, true, kServer, true},
                                         InspectorCase{"AutomationHttp", false, true, kHttpServer, false}),
                         [](const testing::TestParamInfo<InspectorCase>& info) { return info.param.name; });

struct FilesRun {
  std::vector<std::string> answered;  // the save dialogs the test saw and answered
  std::optional<json> files;          // the page's report of its writes
  json saved_state;                   // the window-state file once the page had written it
};

// The main page's file writes and save dialogs ("files" in probe.js), the
// dialogs answered as a user would: the default, Escape, the default.
FilesRun run_files_probe(const std::function<void(config::AppContext&)>& adjust = {}) {
  namespace fs = std::filesystem;
  const fs::path home = std::getenv("HOME");
  fs::create_directories(home / "exports");
  fs::create_directories(home.parent_path() / "outside");
  Reports reports;
  shell::App app = probe_app(reports, "files", false, adjust);
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  FilesRun run;
  std::jthread watcher([&] {
    if (!reports.release_main(45)) {
      ADD_FAILURE() << "no report from main";
      return handle.exit(1);
    }
    for (auto [title, key] : {std::pair{"Probe export", "Return"}, std::pair{"Probe cancel", "Escape"},
                              std::pair{"Probe named", "Return"}}) {
      std::vector<unsigned long> dialog;
      x11::wait_until(20, [&] { return !(dialog = x11::visible_windows(title)).empty(); });
      if (dialog.empty()) {
        x11::screenshot(screenshot_path(std::string("probe-no-dialog-") + title));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the name field takes the focus
      // Again while the dialog stays: a key sent before the dialog took input is lost.
      const bool gone = x11::wait_until(30, [&] {
        x11::run("xdotool windowactivate --sync " + std::to_string(dialog[0]) + " key " + key);
        return x11::wait_until(3, [&] { return x11::visible_windows(title).empty(); });
      });
      if (gone) run.answered.emplace_back(title);
    }
    if (!reports.wait(30, [](Reports& r) { return r.files.has_value(); })) ADD_FAILURE() << "no report of the writes";
    std::ifstream state(fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.brenvik.quillon" / ".window-state.json");
    run.saved_state = json::parse(state, nullptr, false);
    handle.exit(0);
  });
  app.run();
  watcher.join();
  run.files = reports.files;
  return run;
}

json ok(json v) { return json{{"ok", true}, {"value", v}}; }
const json kOutsideRefusal = {{"ok", false}, {"error", "the path is outside the folders the app may write to"}};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page's file writes through the bridge: within the home folder, refused
// outside it (through ".." too), in dotfiles and dot-folders and in the app's
// own data, and allowed at the path the user chose in the save dialog, which
// completes the name from the chosen filter. A dialog given only a name opens
// in the user's downloads folder.
TEST(ProbeWindow, FilesAreWrittenWithinTheScopeAndWhereTheUserChose) {
  namespace fs = std::filesystem;
  const fs::path home = std::getenv("HOME");
  const fs::path outside = home.parent_path() / "outside";
  // Before the toolkit reads the user's folders. The data folder has no dot
  // in its path, so only its being the app's own keeps the page out.
  fs::create_directories(home / "Fetched");
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  std::ofstream(fs::path(config_home) / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  const fs::path app_data = home / "data" / "com.brenvik.quillon";
  fs::create_directories(app_data);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  fs::create_directories(fs::path(config_home) / "autostart");
  const FilesRun run = run_files_probe();
  EXPECT_EQ(run.answered.size(), 3u) << "a save dialog did not show";
  ASSERT_TRUE(run.files);
  const json& f = *run.files;
  SCOPED_TRACE(f.dump(2));

  EXPECT_EQ(f["home"], home.string());
  EXPECT_EQ(f["text"], ok(nullptr));
  EXPECT_EQ(read_file(home / "exports/a.json"), "{\"a\":\"\xc3\xbc\"}");
  EXPECT_EQ(f["bytes"], ok(nullptr));
  EXPECT_EQ(read_file(home / "b.bin"), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(f["outside"], kOutsideRefusal);
  EXPECT_EQ(f["dotdot"], kOutsideRefusal);
  EXPECT_EQ(f["appData"], app_data.string());
  for (const char* refused : {"dotfile", "dotFolder", "ownData"}) EXPECT_EQ(f[refused], kOutsideRefusal) << refused;
  EXPECT_FALSE(fs::exists(home / ".bashrc"));
  EXPECT_FALSE(fs::exists(fs::path(config_home) / "autostart/x.desktop"));
  EXPECT_FALSE(fs::exists(app_data / "workspace.sqlite3"));
  EXPECT_EQ(f["chosen"], ok((outside / "c.json").string()));
  EXPECT_EQ(f["chosenWrite"], ok(nullptr));
  EXPECT_EQ(read_file(outside / "c.json"), "chosen");
  EXPECT_EQ(f["cancelled"], ok(nullptr));
  EXPECT_EQ(f["named"], ok((home / "Fetched" / "probe-named.json").string()));
  EXPECT_EQ(f["read"], (json{{"ok", false}, {"error", "Command plugin:fs|read_text_file not allowed by ACL"}}));

  EXPECT_EQ(f["saveState"], ok(nullptr));
  EXPECT_EQ(f["restoreState"], ok(nullptr));
  EXPECT_TRUE(run.saved_state.contains("main") && run.saved_state.contains("splash")) << run.saved_state.dump();

  const json& o = f["others"];
  EXPECT_EQ(o["dirname"], ok("/a/b"));
  EXPECT_EQ(o["basename"], ok("c"));
  EXPECT_EQ(o["extname"], ok("gz"));
  EXPECT_EQ(o["normalize"], ok("/a/c"));
  EXPECT_EQ(o["imageSize"], ok({{"width", 1}, {"height", 1}}));
  EXPECT_EQ(o["imageRgba"], ok({1, 2, 3, 4}));
  EXPECT_EQ(o["close"], ok(nullptr));
  EXPECT_EQ(o["closeAgain"], (json{{"ok", false}, {"error", "no resource with that id"}}));
  EXPECT_EQ(o["title"], ok("quillon"));
}

// What the grants' file-system scope says is what the page may write: with
// only the exports folder in it, the rest of home is refused. Without a
// downloads folder, a dialog given only a name opens in home.
TEST(ProbeWindow, FileWritesFollowTheGrantsScope) {
  namespace fs = std::filesystem;
  const fs::path home = std::getenv("HOME");
  const FilesRun run = run_files_probe([](config::AppContext& context) {
    context.grants.group_scopes["fs"] = config::Scope{{json{{"path", "$HOME/exports/**"}}}, {}};
  });
  EXPECT_EQ(run.answered.size(), 3u) << "a save dialog did not show";
  ASSERT_TRUE(run.files);
  const json& f = *run.files;
  SCOPED_TRACE(f.dump(2));
  EXPECT_EQ(f["text"], ok(nullptr));
  EXPECT_EQ(read_file(home / "exports/a.json"), "{\"a\":\"\xc3\xbc\"}");
  EXPECT_EQ(f["bytes"], kOutsideRefusal);
  EXPECT_FALSE(fs::exists(home / "b.bin"));
  EXPECT_EQ(f["chosenWrite"], ok(nullptr));  // the user's choice still counts
  EXPECT_EQ(f["named"], ok((home / "probe-named.json").string()));
}

// What goes wrong while the app runs: a service that ends by itself is started
// again and the page is told; a crashed page process loads the page afresh;
// once stopped, the service stays stopped.
TEST(ProbeWindow, ServiceAndPageComeBackAfterTheyDie) {
  using namespace std::chrono_literals;
  Reports reports;
  shell::App app = probe_app(reports, "done");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  const auto started = std::chrono::steady_clock::now();
  pid_t first = -1, second = -1, after_stop = -1;
  std::vector<pid_t> web, services_after_stop;
  int loads_before = 0, loads_after = 0;
  std::size_t told = 0;
  std::jthread watcher([&] {
    if (!reports.release_main(45)) {
      ADD_FAILURE() << "no report from main";
      return handle.exit(1);
    }

    // Past the start-up grace an exit is a running service's crash, not a failed start.
    std::this_thread::sleep_until(started + quillon_lib::kStartGrace + 1s);
    first = backend_pid(handle);
    if (first > 0) ::kill(first, SIGKILL);
    x11::wait_until(10, [&] {
      second = backend_pid(handle);
      return second > 0 && second != first;
    });
    reports.wait(10, [](Reports& r) { return !r.events.empty(); });

    {
      std::lock_guard lock(reports.mutex);
      loads_before = reports.main_loads;
    }
    web = x11::processes_below(::getpid(), "WebKitWebProces");
    for (pid_t p : web) ::kill(p, SIGKILL);
    reports.wait(45, [&](Reports& r) { return r.main_loads > loads_before; });

    quillon_lib::kill_backend(handle.state<quillon_lib::BackendProcess>());
    std::this_thread::sleep_for(2s);
    after_stop = backend_pid(handle);
    services_after_stop = x11::processes_below(::getpid(), "Quillon.Api.exe");
    {
      std::lock_guard lock(reports.mutex);
      loads_after = reports.main_loads;
      told = reports.events.size();
    }
    handle.exit(0);
  });
  app.run();
  watcher.join();

  ASSERT_GT(first, 0);
  EXPECT_GT(second, 0) << "the service was not started again";
  EXPECT_NE(second, first);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first)));
  EXPECT_EQ(told, 1u) << "the page was not told once that the service started again";
  EXPECT_FALSE(web.empty()) << "no web process found";
  EXPECT_GT(loads_after, loads_before) << "the page did not load again after its process crashed";
  EXPECT_EQ(after_stop, -1);
  EXPECT_TRUE(services_after_stop.empty()) << "a stopped service was started again";
}

// A failure message takes the screen: every window hides and none shows
// again, and with nobody there to dismiss it the application still ends,
// with the failure's code.
TEST(ProbeWindow, FailureMessageHidesTheWindowsAndEndsAfterItsTime) {
  using namespace std::chrono_literals;
  Reports reports;
  shell::App app = probe_app(reports, "done");
  shell::AppHandle handle = app.handle();
  StopBackendAtEnd stop_backend{handle};
  std::size_t before = 0;
  std::vector<std::optional<x11::Geometry>> during;
  std::jthread watcher([&] {
    if (!reports.release_main(45)) {
      ADD_FAILURE() << "no report from main";
      return handle.exit(1);
    }
    x11::wait_until(10, [&] { return (before = x11::visible_windows("quillon").size()) == 1; });
    handle.fail_with_message("probe failure", 7, 10s);
    handle.window("main").show();  // what a late hand-over would do
    // Once the message shows, long enough for main to have shown too.
    x11::wait_until(8, [] {
      for (auto w : x11::visible_windows("quillon")) {
        auto g = x11::geometry(w);
        if (g && g->width < 900 && !(g->width == 300 && g->height == 200)) return true;
      }
      return false;
    });
    std::this_thread::sleep_for(1500ms);
    for (auto w : x11::visible_windows("quillon")) during.push_back(x11::geometry(w));
    x11::screenshot(screenshot_path("probe-failure-message"));
  });
  const int code = app.run();
  watcher.join();

  EXPECT_EQ(code, 7);
  EXPECT_EQ(before, 1u) << "the splash did not show first";
  ASSERT_EQ(during.size(), 1u) << "only the message shows";
  ASSERT_TRUE(during[0]);
  EXPECT_FALSE(during[0]->width == 300 && during[0]->height == 200) << "the splash stayed";
  EXPECT_LT(during[0]->width, 900) << "main showed";
}

}  // namespace
}  // namespace quillon
