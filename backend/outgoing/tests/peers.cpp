/*
 * Starts and stops loopback helper processes for the tests. Process forks a child with stdin on
 * /dev/null and stdout either piped back or discarded, and read_line takes newline-ended lines
 * from that pipe within a deadline. start_python_peer builds on these: it waits for the script's
 * "PORT <n>" line before returning a Peer, whose Process stops the child when the Peer goes away.
 * free_port, wait_for_port, run and TempDir cover ports, one-off commands and scratch directories,
 * and make_self_signed_certificate uses run to call openssl. proxy_request builds the request JSON
 * that the tests pass to send() and download().
 */
#include "peers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

// posix_spawnp below passes the test's own environment on to the command.
extern char** environ;

namespace peers {

Process::Process(const std::vector<std::string>& argv, bool capture_stdout) {
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps the pipe out of other spawned programs. The child's dup2 copy on stdout does
  // not carry the flag, so it survives execv.
  if (capture_stdout && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The pid is read before fork, so that the child can tell whether its parent has already gone.
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The peer dies with the test, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl ran, the death signal would never come. The child has been
    // reparented by then, so it exits instead.
    if (getppid() != parent) _exit(127);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDIN_FILENO);
    // Only stdin and stdout are redirected; stderr stays shared with the test.
    dup2(capture_stdout ? fds[1] : devnull, STDOUT_FILENO);
    // execv does not search PATH, so argv[0] must be a full path. If the exec fails, the child
    // exits with 127.
    execv(args[0], args.data());
    _exit(127);
  }
  if (capture_stdout) {
    // The parent closes its copy of the write end; otherwise read would never see end of file
    // after the child exits.
    close(fds[1]);
    out_ = fds[0];
  }
}

// The destructor sends SIGTERM and then checks every 10 ms, 200 times (about 2 s). If the child is
// still running, it sends SIGKILL and waits for it without a limit.
Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Process::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A complete line already in the buffer is returned before any new read, so several lines from
    // one read are handed out one per call.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // out_ is -1 when stdout was not captured, so there is nothing to read.
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // On a timeout or a poll error, the loop goes back to check the deadline again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    // End of file or a read error ends the wait; a partial line stays in buffer_.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Peer start_python_peer(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(OUTGOING_PEERS_DIR) + "/" + script};
  argv.insert(argv.end(), args.begin(), args.end());
  Peer peer;
  peer.process = std::make_unique<Process>(argv, true);
  // The script may take up to 20 s to print its first line; any other first line means it did not
  // start.
  const auto line = peer.process->read_line(std::chrono::seconds(20));
  if (!line || !line->starts_with("PORT ")) throw std::runtime_error(script + " did not start");
  // "PORT 8123" gives 8123 from the text after the five-character prefix.
  peer.port = std::stoi(line->substr(5));
  return peer;
}

// Binding to port 0 makes the kernel choose a free loopback port. The socket is closed before
// returning, so right afterwards nothing listens on that port.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

bool wait_for_port(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A new socket is used for each try, every 20 ms, until a connect succeeds or the deadline
  // passes.
  while (std::chrono::steady_clock::now() < deadline) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

int run(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp searches PATH, so a bare name such as "openssl" works. The command's stdout and
  // stderr go to /dev/null.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // The result is the exit code, or -1 when the spawn failed or the child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "outgoing-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, which is why it is given the string's writable
  // buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if the removal fails.
  std::filesystem::remove_all(path_, ec);
}

Certificate make_self_signed_certificate(const std::string& dir) {
  Certificate c{dir + "/cert.pem", dir + "/key.pem"};
  const int rc =
      run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           c.key, "-out", c.cert, "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
  if (rc != 0) throw std::runtime_error("openssl req failed");
  return c;
}

// Every test request starts from these values: a 20 s timeout, a 50 MB response limit and a 30 MB
// display limit.
quillon::outgoing::Json proxy_request(const std::string& method, const std::string& url) {
  quillon::outgoing::Json j = quillon::outgoing::Json::object();
  j["method"] = method;
  j["url"] = url;
  j["headers"] = quillon::outgoing::Json::object();
  j["bodyType"] = "none";
  j["auth"] = {{"type", "none"}};
  j["httpVersion"] = "HTTP/1.1";
  j["timeoutMs"] = 20000;
  j["maxResponseSizeMb"] = 50;
  j["maxDisplaySizeMb"] = 30;
  j["sslVerification"] = true;
  j["sendNoCacheHeader"] = false;
  return j;
}

}  // namespace peers
