#include "x11_tools.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace quillon::testing_x11 {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
  }
  return out;
}

std::vector<unsigned long> visible_windows(const std::string& title) {
  std::vector<unsigned long> ids;
  std::istringstream in(run("xdotool search --onlyvisible --name '^" + title + "$'"));
  for (unsigned long id; in >> id;) ids.push_back(id);
  return ids;
}

namespace {
Geometry parse_xwininfo(const std::string& text) {
  Geometry g;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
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
  if (text.find("Width:") == std::string::npos) return std::nullopt;
  return parse_xwininfo(text);
}

Geometry screen() { return parse_xwininfo(run("xwininfo -root")); }

unsigned long active_window() {
  std::string out = run("xdotool getactivewindow");
  try {
    return std::stoul(out);
  } catch (...) {
    return 0;
  }
}

void screenshot(const std::string& path) { run("import -window root '" + path + "'"); }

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
    for (pid_t up = e.parent; up > 1; up = all.contains(up) ? all[up].parent : 0)
      if (up == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

}  // namespace quillon::testing_x11
