#include "x11_tools.h"

#include <cstdio>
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

}  // namespace quillon::testing_x11
