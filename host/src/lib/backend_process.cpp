#include "lib/backend_process.h"

#include "shell/app.h"
#include "shell/fatal.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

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

std::expected<ChildProcess, std::string> spawn_backend(const std::filesystem::path& executable) {
  posix_spawn_file_actions_t actions;
  if (int e = posix_spawn_file_actions_init(&actions); e != 0)
    return std::unexpected(start_failure_text(executable, e));
  // The child gets the host's standard streams and nothing else, and starts
  // with default signal handling whatever the host's threads changed.
  int e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  if (e == 0) e = posix_spawnattr_init(&attributes);
  if (e != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(start_failure_text(executable, e));
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const std::string path = executable.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  e = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) return std::unexpected(start_failure_text(executable, e));
  return ChildProcess{pid};
}

void start_backend_from(BackendProcess& state, const std::expected<std::filesystem::path, std::string>& resource_dir) {
  if (!resource_dir) quillon::shell::fail_fast("resource dir not found: " + resource_dir.error());
  auto child = spawn_backend(backend_executable(*resource_dir));
  if (!child) quillon::shell::fail_fast(child.error());
  std::lock_guard lock(state.mutex);
  if (state.child) release_child_handles(*state.child);
  state.child = *child;
}

std::expected<void, std::string> start_backend(quillon::shell::AppHandle& app) {
  start_backend_from(app.state<BackendProcess>(), app.resource_dir());
  return {};
}

void kill_backend(BackendProcess& state) noexcept {
  std::lock_guard lock(state.mutex);
  std::optional<ChildProcess> child = std::exchange(state.child, std::nullopt);
  if (!child) return;
  // The child is never reaped before this point, so its pid cannot have been
  // reused; a child that already exited is a zombie and the kill is harmless.
  (void)::kill(child->pid, SIGKILL);
  int status = 0;
  while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
  }
  release_child_handles(*child);
}

}  // namespace quillon_lib
