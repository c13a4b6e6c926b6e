#pragma once
// The real front end in a running host, as a window test drives it: the
// probe host's page script says where elements are and what they show; the
// test clicks and types there through the X display, as a user would.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::page_probe {

using nlohmann::json;

// The probe host beside the real service, in a folder of its own, and the
// line its page calls in on. Each start() is a new run of the application
// with the same user data.
class ProbeApp {
 public:
  ProbeApp();
  ~ProbeApp();
  ProbeApp(const ProbeApp&) = delete;
  ProbeApp& operator=(const ProbeApp&) = delete;

  // Starts the host and waits for its main window and its page; false when
  // either did not come.
  bool start();
  // Closes the main window as a user does; true when the host ended with 0.
  bool close();

  // The page's answer to a question, or nothing (refused, or no answer).
  std::optional<json> ask(const json& question, double seconds = 10);
  // The visible elements that match, each with x, y, width, height, text,
  // value and title; waits up to `seconds` for at least one.
  json find(const std::string& selector, const std::string& text = {}, double seconds = 0);
  // Clicks the centre of the first such element; false when none showed.
  bool click(const std::string& selector, const std::string& text = {}, double seconds = 10);
  // Clicks at a place in the window (CSS pixels, which are the display's here).
  void click_at(int x, int y);
  // Types into the focused element.
  void type(const std::string& text);
  // Presses keys (X key names such as "Tab" or "ctrl+a") in the focused element.
  void key(const std::string& keys);
  // Clicks the centre of the first such element and types at once, with nothing waited for in
  // between, as a quick user does; Ctrl+A first with select_all. False when none showed.
  bool click_and_type(const std::string& selector, const std::string& text, bool select_all);

  unsigned long main_window() const { return main_; }

 private:
  std::filesystem::path dir_;
  int listener_ = -1;
  int line_ = -1;
  std::string buffer_;
  pid_t host_ = -1;
  unsigned long main_ = 0;
};

// Debian's httpbin on a free loopback port, with a route for large JSON
// answers (/big?bytes=N).
class Peer {
 public:
  Peer();
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Every file of the web view's local storage under the user's data folder.
std::vector<std::filesystem::path> local_storage_files();
// Whether the bytes hold `text` as UTF-8 or as UTF-16 (how the web view
// keeps values).
bool holds(const std::string& bytes, const std::string& text);
// The text on the display's clipboard, as another program would paste it.
std::optional<std::string> clipboard_text();

}  // namespace quillon::page_probe
