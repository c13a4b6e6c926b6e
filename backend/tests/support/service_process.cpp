/*
 * Starts the service executable as a child process with a chosen environment and arguments, its
 * stdout and stderr going to files in a private temporary folder, and watches it until ready,
 * exited or killed. start_service picks a port, builds a ServiceProcess and waits for readiness,
 * retrying on a new port when the start fails. The reaped_ flag, shared by wait_ready, wait_exit,
 * kill_hard and the destructor, keeps a reaped child from being killed or waited on again. TempDir
 * owns a unique folder that it removes on destruction.
 */
#include "support/service_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

extern char** environ;

namespace quillon::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

TempDir::TempDir() {
  // mkdtemp rewrites the six X characters in place, so the pattern is a mutable string passed
  // through data().
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adds owner read, write and search permission to each entry so remove_all can delete it;
    // errors go into ec and stop the walk rather than throw from a destructor.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// Binding port 0 lets the kernel choose; the acceptor closes on return, so the port may be taken
// again before it is used.
std::uint16_t free_port() {
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

std::filesystem::path ServiceProcess::executable() { return QUILLON_API_EXE; }

ServiceProcess::ServiceProcess(ServiceOptions options) {
  // Copies the parent's environment into an ordered map so options.env can override or remove
  // entries by name; entries without '=' are skipped.
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  // envp and argv point into env_text and args, which must stay alive until execve; all are built
  // before fork so the child only opens files, calls dup2, in_child and execve.
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string exe = executable().string();
  std::vector<std::string> args{exe};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::string out_path = (output_.path() / "stdout").string();
  std::string err_path = (output_.path() / "stderr").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // In the child, both output files are created with mode 0600 and truncated, then become
    // descriptors 1 and 2. If execve fails the child leaves through _exit with status 127, so no
    // parent destructors or stream buffers run in it.
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (options.in_child) options.in_child();
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

ServiceProcess::~ServiceProcess() {
  if (!reaped_) kill_hard();
}

bool ServiceProcess::wait_ready(std::uint16_t port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  asio::io_context context;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A child that has already exited is reaped here and reported as not ready.
    if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return false;
    }
    // A connection alone could reach another test's service that took the same
    // free port first; only this process's own line says it listens there.
    if (stderr_text().find("listening on http://localhost:" + std::to_string(port) + ",") != std::string::npos) {
      tcp::socket socket(context);
      boost::system::error_code ec;
      socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
      // Ready means the log line appeared and a connect succeeded; otherwise it polls every 5 ms
      // until the deadline.
      if (!ec) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // A normal exit gives its code; death by a signal gives 128 plus its number, so SIGKILL (9)
      // yields 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

void ServiceProcess::kill_hard() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
}

static std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ServiceProcess::stdout_text() const { return read_all(output_.path() / "stdout"); }
std::string ServiceProcess::stderr_text() const { return read_all(output_.path() / "stderr"); }

// Finds the first line starting with field and parses the number after it: with field "VmRSS:" the
// line "VmRSS:     1234 kB" gives 1234, as stol skips the leading blanks and stops at the space
// before kB.
long process_status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind from position 0 matches only at the start of the line.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

RunningService start_service(const std::filesystem::path& data_dir, std::optional<std::uint16_t> port,
                             std::function<void()> in_child, EnvChanges env) {
  // Another test may take the free port between the probe and the start: retry.
  for (int attempt = 0; attempt < 5; ++attempt) {
    RunningService running;
    running.port = port.value_or(free_port());
    running.process = std::make_unique<ServiceProcess>(
        ServiceOptions{{"--port", std::to_string(running.port), "--data-dir", data_dir.string()}, env, in_child});
    // When not ready, running is destroyed at the end of this iteration, and its ServiceProcess
    // destructor kills the failed child before the next attempt.
    if (running.process->wait_ready(running.port)) return running;
    // A caller-chosen port gets one attempt, since a retry would use the same port.
    if (port) break;
  }
  throw std::runtime_error("the service did not start");
}

}  // namespace quillon::testing
