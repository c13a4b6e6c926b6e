/*
 * Lets the window tests query an X display by running command-line tools through a shell and
 * parsing their text output, and lets them start, watch and stop the host process. Every display
 * query goes through run, so a missing tool or a failed command shows up only as empty output;
 * callers turn that into an empty list, nullopt, zeros or 0. The waiting functions rely on
 * wait_until, which polls a condition every 100 ms until a deadline. start, wait_exit and stop
 * together manage one spawned child, and close_and_wait chains them after sending Alt+F4.
 */
#include "x11_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

// Passed to posix_spawn in start, so the host inherits this process's environment, DISPLAY
// included.
extern char** environ;

namespace quillon::testing_x11 {

std::string run(const std::string& command) {
  std::string out;
  // Standard error is discarded so tool messages never reach the parsed text; if popen fails the
  // result is an empty string.
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

std::vector<unsigned long> visible_windows(const std::string& title) {
  std::vector<unsigned long> ids;
  // The title is wrapped in ^ and $ so only exact names match; it sits in single quotes, so the
  // shell leaves it alone, but xdotool still reads it as a regular expression.
  std::istringstream in(run("xdotool search --onlyvisible --name '^" + title + "$'"));
  // Reads decimal window ids until the text runs out or a token is not a number.
  for (unsigned long id; in >> id;) ids.push_back(id);
  return ids;
}

namespace {
// Any field whose line is missing stays 0. Width and Height are matched with leading spaces so
// that only the indented size lines count.
Geometry parse_xwininfo(const std::string& text) {
  Geometry g;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // std::stoi skips the spaces after the colon, so "  Absolute upper-left X:  10" gives 10.
    auto value = [&line] { return std::stoi(line.substr(line.find(':') + 1)); };
    if (line.find("Absolute upper-left X:") != std::string::npos)
      g.x = value();
    else if (line.find("Absolute upper-left Y:") != std::string::npos)
      g.y = value();
    else if (line.find("  Width:") != std::string::npos)
      g.width = value();
    else if (line.find("  Height:") != std::string::npos)
      g.height = value();
  }
  return g;
}
}  // namespace

std::optional<Geometry> geometry(unsigned long window) {
  std::string text = run("xwininfo -id " + std::to_string(window));
  // When xwininfo fails, for example because the window has gone, its output has no size line.
  if (text.find("Width:") == std::string::npos) return std::nullopt;
  return parse_xwininfo(text);
}

Geometry screen() { return parse_xwininfo(run("xwininfo -root")); }

unsigned long active_window() {
  std::string out = run("xdotool getactivewindow");
  try {
    // std::stoul throws on empty or non-numeric output, such as when no window is active; that
    // case becomes 0.
    return std::stoul(out);
  } catch (...) {
    return 0;
  }
}

void screenshot(const std::string& path) { run("import -window root '" + path + "'"); }

std::string screenshot_path(const std::string& name) {
  std::filesystem::create_directories(QUILLON_SCREENSHOT_DIR);
  return std::string(QUILLON_SCREENSHOT_DIR) + "/" + name + ".png";
}

// Reads /proc/<pid>/stat for every process. The command name lies between the first '(' and the
// last ')', because the name itself may contain parentheses, and the state and parent pid follow
// ") ".
std::vector<pid_t> processes_below(pid_t root, const std::string& name) {
  struct Entry {
    pid_t parent;
    std::string name;
  };
  std::map<pid_t, Entry> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto open = line.find('('), close = line.rfind(')');
    // Skips processes that ended before their stat file could be read, and lines too short to hold
    // anything after ") ".
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    all[std::stoi(pid)] = Entry{ppid, line.substr(open + 1, close - open - 1)};
  }
  std::vector<pid_t> out;
  for (const auto& [pid, e] : all) {
    if (e.name != name) continue;
    // Walks up the parents until init (pid 1) or an unlisted pid (mapped to 0). Example: pid 300,
    // whose parent is 200, whose parent is root 100, is included. The root itself is never
    // included.
    for (pid_t up = e.parent; up > 1; up = all.contains(up) ? all[up].parent : 0)
      if (up == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

// argv holds only the program path. Standard error is truncated, or created with mode 0600.
pid_t start(const std::filesystem::path& exe, const std::filesystem::path& stderr_file) {
  pid_t pid = -1;
  const std::string path = exe.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stderr_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int e = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number, not -1, so any nonzero result is mapped to -1 here.
  return e == 0 ? pid : -1;
}

std::optional<int> wait_exit(pid_t pid, double seconds) {
  std::optional<int> status;
  wait_until(seconds, [&] {
    int s = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. Once the child is reaped, the raw
    // status is kept for WIFEXITED and WEXITSTATUS.
    if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
    return status.has_value();
  });
  return status;
}

// The blocking waitpid after SIGKILL reaps the child, so no zombie is left behind.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

unsigned long revealed_main(double seconds) {
  unsigned long main = 0;
  // The wait ends only when a large enough window exists and it is the single visible window
  // titled "quillon"; a smaller window still showing keeps it waiting.
  wait_until(seconds, [&] {
    for (auto w : visible_windows("quillon")) {
      auto g = geometry(w);
      if (g && g->width >= 900 && g->height >= 600) main = w;
    }
    return main != 0 && visible_windows("quillon").size() == 1;
  });
  return main;
}

bool close_and_wait(pid_t host, unsigned long main) {
  // Alt+F4 again while the host runs: on a busy display the key may come before the window takes it.
  std::optional<int> status;
  // Up to 4 tries of up to 15 s each, so about a minute at most.
  for (int tries = 0; tries < 4 && !status; ++tries) {
    run("xdotool windowactivate --sync " + std::to_string(main) + " key alt+F4");
    status = wait_exit(host, 15);
  }
  // A host that never exited is killed, so it cannot outlive the test.
  if (!status) stop(host);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace quillon::testing_x11
