// The shipped host with the real front end and one addition for the window
// tests: a page script that answers the test's questions about the main
// page (where an element is, what it shows), over the socket that
// QUILLON_PAGE_PROBE_SOCKET names. The test then clicks and types there as
// a user would.

#include "config/asset_table.h"
#include "lib/host_commands.h"
#include "lib/host_main.h"
#include "shell/fatal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace quillon::embedded {
extern const quillon::config::AssetTable frontend_assets;
}

namespace {

using nlohmann::json;

// The line to the test: the page's last answer goes out, the next question
// comes back. One step at a time.
class TestLine {
 public:
  explicit TestLine(std::string path) : path_(std::move(path)) {}
  ~TestLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  TestLine(const TestLine&) = delete;
  TestLine& operator=(const TestLine&) = delete;

  // The next question, or nothing once the test is gone.
  std::optional<json> step(const json& answer) {
    std::lock_guard lock(mutex_);
    if (fd_ < 0 && !connect()) return std::nullopt;
    const std::string out = answer.dump() + "\n";
    for (std::size_t sent = 0; sent < out.size();) {
      const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return std::nullopt;
      sent += static_cast<std::size_t>(n);
    }
    for (std::size_t end; (end = buffer_.find('\n')) == std::string::npos;) {
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::size_t end = buffer_.find('\n');
    json question = json::parse(buffer_.substr(0, end), nullptr, false);
    buffer_.erase(0, end + 1);
    return question;
  }

 private:
  bool connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }

  std::string path_;
  std::mutex mutex_;
  int fd_ = -1;
  std::string buffer_;
};

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  const char* socket = std::getenv("QUILLON_PAGE_PROBE_SOCKET");
  auto line = std::make_shared<TestLine>(socket ? socket : "");
  quillon::shell::Builder builder;
  quillon_lib::configure_builder(builder);
  builder.plugin({.name = "page_probe", .page_scripts = {read_file(QUILLON_PAGE_PROBE_SCRIPT)}, .commands = {}});
  builder.invoke_handler([line](quillon::shell::AppHandle& app, const quillon::shell::Invocation& call,
                                const quillon::shell::Responder& responder) {
    if (call.name != "probe_step") return quillon_lib::handle_invoke(app, call, responder);
    // Off the main thread: the test may take its time with the next question.
    app.spawn([line, answer = call.args.value("answer", json()), responder] {
      if (auto question = line->step(answer))
        responder.resolve(*question);
      else
        responder.reject("the test is gone");
    });
    return true;
  });
  auto app = builder.build(quillon_lib::build_context_on_thread(quillon::embedded::frontend_assets));
  if (!app) quillon::shell::fail_fast("error while running quillon application: " + app.error());
  std::exit(app->run());
}
