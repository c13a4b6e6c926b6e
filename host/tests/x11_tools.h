#pragma once
// What the window tests see of the X display, through the X tools the
// project installs (xdotool, xwininfo, import), and of the processes a host
// started.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing_x11 {

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

std::string run(const std::string& command);  // its standard output
std::vector<unsigned long> visible_windows(const std::string& title);
std::optional<Geometry> geometry(unsigned long window);
Geometry screen();
unsigned long active_window();
void screenshot(const std::string& path);
// <QUILLON_SCREENSHOT_DIR>/<name>.png, the folder made if needed.
std::string screenshot_path(const std::string& name);

// The processes below `root` (children, theirs, and so on) whose command
// name is `name` (as the kernel keeps it: at most 15 characters).
std::vector<pid_t> processes_below(pid_t root, const std::string& name);

// Starts `exe` with this process's environment; its standard error goes to
// `stderr_file` when one is given. -1 when it cannot start.
pid_t start(const std::filesystem::path& exe, const std::filesystem::path& stderr_file = {});
// The exit status, or nothing if the process is still running after `seconds`.
std::optional<int> wait_exit(pid_t pid, double seconds);
void stop(pid_t pid);  // kills and reaps it; nothing for pid <= 0
// The main window once the page revealed it (the only window shown, at least
// 900 x 600), or 0.
unsigned long revealed_main(double seconds = 60);
// Closes the main window as a user does (Alt+F4) and waits for the host to
// end; true when it ended by itself with status 0.
bool close_and_wait(pid_t host, unsigned long main);

// Polls `condition` every 100 ms until it holds or `seconds` pass.
template <class F>
bool wait_until(double seconds, F condition);

}  // namespace quillon::testing_x11

#include <chrono>
#include <thread>

template <class F>
bool quillon::testing_x11::wait_until(double seconds, F condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}
