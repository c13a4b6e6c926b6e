#pragma once
// The back-end service as a child process: started once at set-up, ended
// only by kill_backend (the stop command or the main window's destruction).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The held child said it listens: only then is it the one answering on
  // the port, whatever else may answer there.
  bool serving = false;
  bool failed = false;  // it could not start: the host is ending
  // What waits for the service: `served` once it serves, or `stopped` once
  // kill_backend ended it on purpose first.
  struct Waiter {
    std::function<void()> served;
    std::function<void()> stopped;
  };
  std::vector<Waiter> waiting;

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
// How long the message of a failed start stays before the host ends anyway.
inline constexpr std::chrono::seconds kFailureMessageTime{60};

// The service's own line once it listens on its port (5555, as the page's
// base address says), as it writes it to standard error.
bool says_it_listens(std::string_view output);

// Runs `then` once the child this host started has said it listens (at
// once if it has); never when that child ends first. Once the service was
// stopped on purpose, it never will: `stopped` runs instead, at once or when
// kill_backend stops it.
void when_backend_serves(BackendProcess& state, std::function<void()> then, std::function<void()> stopped);

// What the host does when the service ended by itself: a child that never
// said it listens, or that ended within the grace, did not start.
enum class ExitAction { Ignore, Restart, Fail };
ExitAction on_backend_exit(bool stopped, bool served, std::chrono::steady_clock::duration ran);

// "Quillon's service could not start: <reason>". Before it listened, its
// last line says why (else its exit); afterwards that line is only the
// listening one, so its exit says it.
std::string start_failed_message(const std::string& last_line, int wait_status, bool served = false);

// "it ended with exit code 3", "it was ended by signal 11 (Segmentation fault)".
std::string exit_reason(int wait_status);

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
// releases it, all under the lock. Without a child it does nothing. What
// waited for the service to serve then gets its `stopped` answer.
void kill_backend(BackendProcess& state) noexcept;

}  // namespace quillon_lib
