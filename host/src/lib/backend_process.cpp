/*
 * Runs the back-end service as a child process and tracks it in the shared BackendProcess state
 * under its mutex. spawn_backend forks and execs the executable and reports an exec failure
 * through a close-on-exec pipe. launch stores the child, watches its standard error for the
 * listening line, and watches a pidfd for its end. exited then reaps the child and either ignores
 * the end, restarts the service or fails the host. Callers queued in when_backend_serves run once
 * the service listens, or get their stopped answer from kill_backend.
 */
#include "lib/backend_process.h"

#include "config/page_events.h"
#include "shell/app.h"
#include "shell/fatal.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

// Passed to execve so the child gets the host's environment.
extern char** environ;

namespace quillon_lib {
namespace {

// The path as a quoted string: backslashes, quotes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

void release_child_handles(ChildProcess& child) { child.pid = -1; }

BackendProcess::~BackendProcess() {
  if (child) release_child_handles(*child);
}

std::filesystem::path backend_executable(const std::filesystem::path& resource_dir) {
  return resource_dir / "bin" / kBackendFileName;
}

std::string start_failure_text(const std::filesystem::path& executable, int error_number) {
  return "Failed to start backend at " + quoted(executable.string()) + ": " + std::strerror(error_number) +
         " (os error " + std::to_string(error_number) + ")";
}

std::expected<ChildProcess, std::string> spawn_backend(const std::filesystem::path& executable, bool capture_stderr) {
  int err_pipe[2] = {-1, -1};
  if (capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0)
    return std::unexpected(start_failure_text(executable, errno));
  // The exec's failure comes back through this pipe; success closes it.
  int status_pipe[2];
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    if (capture_stderr) ::close(err_pipe[0]), ::close(err_pipe[1]);
    return std::unexpected(start_failure_text(executable, e));
  }
  const std::string path = executable.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  // Taken before the fork: if the parent is already gone when the death signal is set, that signal
  // would never come, and the changed parent id shows it.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here: the host has other threads.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a host that dies takes the service along
    if (::getppid() != parent) ::_exit(127);
    // dup2 clears close-on-exec on descriptor 2, so the pipe stays the child's standard error
    // after exec.
    if (capture_stderr) ::dup2(err_pipe[1], 2);
    sigset_t none;
    sigemptyset(&none);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // Handlers and the signal mask carry over from the forking thread; they are reset so the
    // service starts with default dispositions and nothing blocked.
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int status_fd = status_pipe[1];
    // The status pipe is moved to descriptor 3 so the close_range from 4 keeps it; it stays
    // close-on-exec, so a successful exec closes it.
    if (status_fd != 3) {
      ::dup3(status_fd, 3, O_CLOEXEC);
    }
    ::close_range(4, ~0U, 0);
    ::execve(path.c_str(), argv, environ);
    // Only reached when execve failed; the error number goes to the parent through descriptor 3.
    const int e = errno;
    (void)!::write(3, &e, sizeof e);
    ::_exit(127);
  }
  // errno is saved before the closes can change it. The parent closes its write ends so that a
  // read sees end-of-file once the child's copies are gone.
  const int fork_error = errno;
  ::close(status_pipe[1]);
  if (capture_stderr) ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(status_pipe[0]);
    if (capture_stderr) ::close(err_pipe[0]);
    return std::unexpected(start_failure_text(executable, fork_error));
  }
  int exec_error = 0;
  ssize_t n;
  // Retries on EINTR. A full int means the exec failed; zero bytes mean the exec closed the pipe.
  while ((n = ::read(status_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(status_pipe[0]);
  // The failed child has already exited, so it is reaped here before the error is returned.
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (capture_stderr) ::close(err_pipe[0]);
    return std::unexpected(start_failure_text(executable, exec_error));
  }
  return ChildProcess{pid, capture_stderr ? err_pipe[0] : -1};
}

// Served and running 5 s gives Restart; served but ending after 2 s, or never served, gives Fail.
ExitAction on_backend_exit(bool stopped, bool served, std::chrono::steady_clock::duration ran) {
  if (stopped) return ExitAction::Ignore;
  return served && ran >= kStartGrace ? ExitAction::Restart : ExitAction::Fail;
}

bool says_it_listens(std::string_view output) {
  return output.find("listening on http://localhost:5555,") != std::string_view::npos;
}

void when_backend_serves(BackendProcess& state, std::function<void()> then, std::function<void()> stopped) {
  {
    std::lock_guard lock(state.mutex);
    // A failed host runs neither callback, and nothing is queued.
    if (state.failed) return;
    if (state.stopped) {
      then = std::move(stopped);
    } else if (!state.serving) {
      state.waiting.push_back({std::move(then), std::move(stopped)});
      return;
    }
  }
  // Runs outside the lock, so a callback that takes the mutex again does not deadlock.
  then();
}

std::string last_line(std::string_view text) {
  // Runs at most once: "a\nb\n\n" is trimmed to "a\nb" and gives "b"; text of only whitespace
  // gives "".
  while (!text.empty()) {
    auto end = text.find_last_not_of("\r\n \t");
    if (end == std::string_view::npos) return "";
    text = text.substr(0, end + 1);
    auto start = text.find_last_of('\n');
    return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
  }
  return "";
}

std::string exit_reason(int wait_status) {
  if (WIFEXITED(wait_status)) return "it ended with exit code " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status))
    return "it was ended by signal " + std::to_string(WTERMSIG(wait_status)) + " (" +
           ::strsignal(WTERMSIG(wait_status)) + ")";
  return "it ended";
}

std::string start_failed_message(const std::string& line, int wait_status, bool served) {
  // Before serving, a non-empty last line is the reason; after serving, the exit status is.
  return "Quillon's service could not start: " + (served || line.empty() ? exit_reason(wait_status) : line);
}

void start_backend_from(BackendProcess& state, const std::expected<std::filesystem::path, std::string>& resource_dir) {
  if (!resource_dir) quillon::shell::fail_fast("resource dir not found: " + resource_dir.error());
  auto child = spawn_backend(backend_executable(*resource_dir));
  // spawn_backend's error is already the full fatal text.
  if (!child) quillon::shell::fail_fast(child.error());
  std::lock_guard lock(state.mutex);
  if (state.child) release_child_handles(*state.child);
  state.child = *child;
}

namespace {

constexpr std::size_t kTailSize = 4096;

// Passes the child's output on to the host's standard error and keeps its
// end; runs what waited for the child once its output says it listens.
bool pass_on_stderr(BackendProcess& state, int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // True only when the pipe is drained but still open, so the watch keeps going; end-of-file or
    // another error ends it.
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    (void)!::write(2, buffer, static_cast<std::size_t>(n));
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard lock(state.mutex);
      state.stderr_tail.append(buffer, static_cast<std::size_t>(n));
      // Only the last 4096 bytes are kept, so a listening line split across two reads is still
      // found in the tail.
      if (state.stderr_tail.size() > kTailSize) state.stderr_tail.erase(0, state.stderr_tail.size() - kTailSize);
      // A stopped or failed host never turns back to serving.
      if (!state.serving && !state.failed && !state.stopped && says_it_listens(state.stderr_tail)) {
        state.serving = true;
        for (auto& waiter : std::exchange(state.waiting, {})) ready.push_back(std::move(waiter.served));
      }
    }
    for (auto& then : ready) then();
  }
}

void launch(quillon::shell::AppHandle app);

void exited(quillon::shell::AppHandle app, pid_t pid) {
  auto& state = app.state<BackendProcess>();
  std::unique_lock lock(state.mutex);
  // The lock is released before draining because pass_on_stderr takes the same mutex.
  if (!state.child || state.child->pid != pid) return;  // stopped, or already replaced
  const int err = state.child->stderr_fd;
  lock.unlock();
  if (err >= 0) pass_on_stderr(state, err);  // what it said last, before it went
  lock.lock();
  // Checked again: kill_backend or a restart may have replaced or cleared the child while the lock
  // was free.
  if (!state.child || state.child->pid != pid) return;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  state.child.reset();
  const bool served = state.serving;
  state.serving = false;
  // The time is measured from the last launch of this child.
  const ExitAction action = on_backend_exit(state.stopped, served, std::chrono::steady_clock::now() - state.started);
  const std::string line = last_line(state.stderr_tail);
  if (action == ExitAction::Fail) {
    // Whatever answers on the port now is not this host's service.
    state.failed = true;
    state.waiting.clear();
  }
  lock.unlock();
  if (action == ExitAction::Fail) {
    app.fail_with_message(start_failed_message(line, status, served), 1, kFailureMessageTime);
  } else if (action == ExitAction::Restart) {
    std::fprintf(stderr, "the service ended by itself (%s); starting it again\n", exit_reason(status).c_str());
    // Called after the lock is released, since launch takes the mutex itself.
    launch(app);
    app.emit(std::string(quillon::config::kBackendRestartedEvent), nullptr);
  }
}

void launch(quillon::shell::AppHandle app) {
  auto& state = app.state<BackendProcess>();
  auto dir = app.resource_dir();
  if (!dir) quillon::shell::fail_fast("resource dir not found: " + dir.error());
  auto child = spawn_backend(backend_executable(*dir), true);
  if (!child) quillon::shell::fail_fast(child.error());
  const pid_t pid = child->pid;
  // The descriptor is made non-blocking, so pass_on_stderr stops at EAGAIN instead of blocking the
  // watch.
  const int err = child->stderr_fd;
  ::fcntl(err, F_SETFL, ::fcntl(err, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard lock(state.mutex);
    if (state.child) release_child_handles(*state.child);
    state.child = *child;
    state.started = std::chrono::steady_clock::now();
    state.stderr_tail.clear();
    state.serving = false;
  }
  // The descriptor is cleared in the state only if the same child is still held.
  app.watch_fd(err, [&state, err, pid] {
    const bool more = pass_on_stderr(state, err);
    if (!more) {  // the watch closes it now
      std::lock_guard lock(state.mutex);
      if (state.child && state.child->pid == pid) state.child->stderr_fd = -1;
    }
    return more;
  });
  // Readable once the child has ended; it does not reap it.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd the child's end is never observed. The watch runs exited once and then stops.
  if (pidfd >= 0)
    app.watch_fd(pidfd, [app, pid] {
      exited(app, pid);
      return false;
    });
}

}  // namespace

std::expected<void, std::string> start_backend(quillon::shell::AppHandle& app) {
  launch(app);
  return {};
}

void kill_backend(BackendProcess& state) noexcept {
  std::vector<BackendProcess::Waiter> waiting;
  {
    std::lock_guard lock(state.mutex);
    state.stopped = true;
    state.serving = false;
    // Nothing will say it listens any more.
    waiting = std::exchange(state.waiting, {});
    if (std::optional<ChildProcess> child = std::exchange(state.child, std::nullopt)) {
      // The child is never reaped before this point, so its pid cannot have been
      // reused; a child that already exited is a zombie and the kill is harmless.
      (void)::kill(child->pid, SIGKILL);
      int status = 0;
      while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
      }
      release_child_handles(*child);
    }
  }
  // Stopped answers run after the lock is released.
  for (auto& waiter : waiting) waiter.stopped();
}

}  // namespace quillon_lib
