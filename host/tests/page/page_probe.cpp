/*
 * Drives the probe host the way a window test needs it. The constructor builds a private temporary
 * folder holding the host and the service, and opens a Unix socket whose path started hosts
 * inherit through the environment. start() launches the host, waits for its main window, then
 * accepts the page's connection and its "ready" line. ask() exchanges one newline-ended JSON line
 * each way, with buffer_ keeping any bytes read past a line for the next call; find, click and
 * click_and_type build on it and on xdotool. Peer spawns a Python script and takes its port from
 * the script's first output line.
 */
#include "page_probe.h"

#include "../x11_tools.h"

#include <gtk/gtk.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// posix_spawn gets this so the peer inherits the test's whole environment.
extern char** environ;

namespace quillon::page_probe {
namespace {

namespace fs = std::filesystem;
namespace x11 = testing_x11;

// A line from `fd` within `seconds`, keeping what follows it in `buffer`.
std::optional<std::string> read_line(int fd, std::string& buffer, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // One deadline covers the whole wait, not each read: every poll gets only the milliseconds still
  // left, so several partial reads cannot stretch it.
  for (std::size_t end; (end = buffer.find('\n')) == std::string::npos;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // A timeout, a poll error, end of file or a read error gives nothing, but the bytes already
    // read stay in `buffer`.
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t end = buffer.find('\n');
  std::string line = buffer.substr(0, end);
  // Drops the newline too; e.g. "a\nb" leaves "b" for the next call, so two lines that arrive in
  // one read are both kept.
  buffer.erase(0, end + 1);
  return line;
}

}  // namespace

ProbeApp::ProbeApp() {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char tmpl[] = "/tmp/quillon-page-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  fs::create_directories(dir_ / "bin");
  // Puts the service under bin/ beside the host, the same layout as the staged application.
  fs::copy_file(QUILLON_PROBE_HOST, dir_ / "quillon");
  fs::copy_file(QUILLON_SERVICE, dir_ / "bin" / "Quillon.Api.exe");

  const std::string path = (dir_ / "probe.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy includes the terminating NUL.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // On failure listener_ becomes -1, and every later start() returns false.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
    ::close(listener_);
    listener_ = -1;
  }
  // Set in this process so that each host launched by x11::start inherits it, and its page
  // connects back here.
  setenv("QUILLON_PAGE_PROBE_SOCKET", path.c_str(), 1);  // for the hosts started from here
}

ProbeApp::~ProbeApp() {
  if (line_ >= 0) ::close(line_);
  // A host left running by a failed test takes its service with it.
  if (host_ > 0)
    for (pid_t service : x11::processes_below(host_, "Quillon.Api.exe")) ::kill(service, SIGKILL);
  // The services are looked up before this, while the host still runs above them.
  x11::stop(host_);
  if (listener_ >= 0) ::close(listener_);
  unsetenv("QUILLON_PAGE_PROBE_SOCKET");
  fs::remove_all(dir_);
}

bool ProbeApp::start() {
  // The previous run's connection and leftover bytes go, so none of them is read as the new page's
  // reply.
  if (line_ >= 0) ::close(line_);
  line_ = -1;
  buffer_.clear();
  host_ = x11::start(dir_ / "quillon");
  main_ = x11::revealed_main();
  if (host_ <= 0 || main_ == 0 || listener_ < 0) return false;
  pollfd p{listener_, POLLIN, 0};
  // The listener is reused across starts; the page has 30 seconds to connect.
  if (::poll(&p, 1, 30000) <= 0) return false;
  line_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  // The page's first call says it is ready.
  auto hello = line_ >= 0 ? read_line(line_, buffer_, 30) : std::nullopt;
  // Parsed without exceptions; only a hello whose "value" is "ready" counts.
  return hello && json::parse(*hello, nullptr, false).value("value", "") == "ready";
}

bool ProbeApp::close() {
  const bool ended = x11::close_and_wait(host_, main_);
  // Afterwards the destructor neither looks for its services nor stops it again.
  host_ = -1;
  return ended;
}

std::optional<json> ProbeApp::ask(const json& question, double seconds) {
  if (line_ < 0) return std::nullopt;
  const std::string out = question.dump() + "\n";
  // MSG_NOSIGNAL makes a vanished host fail the send instead of raising SIGPIPE; a short send also
  // counts as a failure.
  if (::send(line_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return std::nullopt;
  auto line = read_line(line_, buffer_, seconds);
  if (!line) return std::nullopt;
  json answer = json::parse(*line, nullptr, false);
  // The page must answer with an object whose "ok" is true; a missing "value" comes back as null.
  if (!answer.is_object() || answer.value("ok", false) != true) return std::nullopt;
  return answer["value"];
}

json ProbeApp::find(const std::string& selector, const std::string& text, double seconds) {
  json found = json::array();
  x11::wait_until(seconds, [&] {
    auto answer = ask({{"ask", "find"}, {"selector", selector}, {"text", text}});
    // Each failed try resets the result, so a stale match is never returned.
    found = answer && answer->is_array() ? *answer : json::array();
    return !found.empty();
  });
  return found;
}

bool ProbeApp::click(const std::string& selector, const std::string& text, double seconds) {
  json found = find(selector, text, seconds);
  if (found.empty()) return false;
  const json& e = found[0];
  // Truncates toward zero: x 100 and width 51 give 125.5, which becomes 125.
  const int x = static_cast<int>(e["x"].get<double>() + e["width"].get<double>() / 2);
  const int y = static_cast<int>(e["y"].get<double>() + e["height"].get<double>() / 2);
  click_at(x, y);
  return true;
}

void ProbeApp::click_at(int x, int y) {
  const std::string window = std::to_string(main_);
  // Keys go where the focus is: the window first takes it, as a user's click gives it. The
  // pointer rests before the click, so that a tooltip left from the last place is gone.
  x11::run("xdotool windowactivate --sync " + window + " mousemove --window " + window + " " + std::to_string(x) + " " +
           std::to_string(y) + " sleep 0.3 click 1");
}

void ProbeApp::type(const std::string& text) {
  // Only the test's own texts come here: letters, digits and URL characters.
  x11::run("xdotool type --delay 20 -- '" + text + "'");
}

void ProbeApp::key(const std::string& keys) { x11::run("xdotool key --delay 20 " + keys); }

bool ProbeApp::click_and_type(const std::string& selector, const std::string& text, bool select_all) {
  json found = find(selector, "", 10);
  if (found.empty()) return false;
  const json& e = found[0];
  const std::string x = std::to_string(static_cast<int>(e["x"].get<double>() + e["width"].get<double>() / 2));
  const std::string y = std::to_string(static_cast<int>(e["y"].get<double>() + e["height"].get<double>() / 2));
  const std::string window = std::to_string(main_);
  // one command, so no time passes between the click and the keys but the display server's own
  x11::run("xdotool windowactivate --sync " + window + " mousemove --window " + window + " " + x + " " + y +
           " sleep 0.3 click 1 " + (select_all ? "key ctrl+a " : "") + "type --delay 20 -- '" + text + "'");
  return true;
}

Peer::Peer() {
  int out[2];
  // Without the pipe, pid_ stays -1 and port_ stays 0.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the child's stdout, while both pipe ends stay closed in the
  // child.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string python = "/usr/bin/python3", script = QUILLON_PAGE_PEER;
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()), nullptr};
  if (posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string buffer;
  // For example, "PORT 8123" gives 8123; with no such line, port_ stays 0.
  if (auto line = read_line(out[0], buffer, 20); line && line->starts_with("PORT ")) port_ = std::stoi(line->substr(5));
  ::close(out[0]);
}

Peer::~Peer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<fs::path> local_storage_files() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::vector<fs::path> files;
  std::error_code e;
  // If XDG_DATA_HOME is unset, iterating over "" fails at once and the list is empty; any error
  // later ends the walk.
  for (auto it = fs::recursive_directory_iterator(data ? data : "", e); !e && it != fs::end(it); it.increment(e)) {
    std::string path = it->path().string();
    // Lowercased so that any spelling, such as "LocalStorage", matches.
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (it->is_regular_file() && path.find("localstorage") != std::string::npos) files.push_back(it->path());
  }
  return files;
}

bool holds(const std::string& bytes, const std::string& text) {
  std::string wide;
  // Interleaves NUL bytes, e.g. "ab" becomes "a\0b\0", which is UTF-16LE only for ASCII text.
  for (char c : text) wide += {c, '\0'};
  return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

std::optional<std::string> clipboard_text() {
  // This fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  // This call blocks until the clipboard's owner answers; the returned copy is released with
  // g_free.
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return std::nullopt;
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace quillon::page_probe
