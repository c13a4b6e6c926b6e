#pragma once
// The back-end service as a child process: started once at set-up, ended
// only by kill_backend (the stop command or the main window's destruction).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quillon::shell {
class AppHandle;
}

namespace quillon_lib {

// A started child. The process id is the only handle on this system; the
// child keeps the host's standard streams, so it has no stream handles.
struct ChildProcess {
  pid_t pid = -1;
  int stderr_fd = -1;  // the read end of its standard error, when captured
};

// Forgets the child's handles; never ends the process.
void release_child_handles(ChildProcess& child);

// The host's one piece of managed state.
struct BackendProcess {
  std::mutex mutex;
  std::optional<ChildProcess> child;
  bool stopped = false;     // by kill_backend: never started again
  std::string stderr_tail;  // the end of what the child wrote to standard error
  std::chrono::steady_clock::time_point started{};

  BackendProcess() = default;
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;
  // A child still held keeps running.
  ~BackendProcess();
};

inline constexpr std::string_view kBackendFileName = "Quillon.Api.exe";

// "<resource dir>/bin/Quillon.Api.exe".
std::filesystem::path backend_executable(const std::filesystem::path& resource_dir);

// Starts the executable with no arguments and the host's environment,
// working directory and standard streams; every other descriptor of the
// host is closed in the child, and the child is killed when the host dies.
// With `capture_stderr` its standard error is a pipe to the host, which
// passes it on. The error is the full fatal text.
std::expected<ChildProcess, std::string> spawn_backend(const std::filesystem::path& executable,
                                                       bool capture_stderr = false);

// A service that ends within this time of its start did not start.
inline constexpr std::chrono::seconds kStartGrace{3};

// What the host does when the service ended by itself.
enum class ExitAction { Ignore, Restart, Fail };
ExitAction on_backend_exit(bool stopped, std::chrono::steady_clock::duration ran);

// "Quillon's service could not start: <reason>" (or the exit status).
std::string start_failed_message(const std::string& last_line, int wait_status);

// The last non-empty line of `text`.
std::string last_line(std::string_view text);

// "Failed to start backend at \"<path>\": <error text> (os error <n>)".
std::string start_failure_text(const std::filesystem::path& executable, int error_number);

// Starts the service for a resource folder (or its lookup error) and stores
// the child; any failure ends the process with its text.
void start_backend_from(BackendProcess& state, const std::expected<std::filesystem::path, std::string>& resource_dir);

// The set-up hook.
std::expected<void, std::string> start_backend(quillon::shell::AppHandle& app);

// Ends a held child (SIGKILL), waits for it without a time limit and
// releases it, all under the lock. Without a child it does nothing.
void kill_backend(BackendProcess& state) noexcept;

}  // namespace quillon_lib
