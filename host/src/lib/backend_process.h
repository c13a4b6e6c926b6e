#pragma once
// The back-end service as a child process: started once at set-up, ended
// only by kill_backend (the stop command or the main window's destruction).

#include <sys/types.h>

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
};

// Forgets the child's handles; never ends the process.
void release_child_handles(ChildProcess& child);

// The host's one piece of managed state.
struct BackendProcess {
  std::mutex mutex;
  std::optional<ChildProcess> child;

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
// host is closed in the child. The error is the full fatal text.
std::expected<ChildProcess, std::string> spawn_backend(const std::filesystem::path& executable);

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
