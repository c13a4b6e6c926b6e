// Runs the real Quillon.Api.exe for a test: a temporary folder, a free port,
// a child process that can be killed without notice and started again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A port that was free a moment ago on 127.0.0.1.
std::uint16_t free_port();

struct ServiceOptions {
  std::vector<std::string> args;  // after the executable's name
  // Environment changes: a value sets the variable, none removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Runs in the child just before the executable starts (a private mount, say).
  std::function<void()> in_child = {};
};

class ServiceProcess {
 public:
  static std::filesystem::path executable();

  explicit ServiceProcess(ServiceOptions options);
  ~ServiceProcess();  // kills the service if it still runs
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // Waits until this process listens on `port`; false when it ended first.
  bool wait_ready(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The exit status once the process has ended by itself, none on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIGKILL: no clean-up of any kind, as when the host kills it.
  void kill_hard();

  std::string stdout_text() const;
  std::string stderr_text() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  TempDir output_;
};

// The service on a free port with `data_dir`, ready to answer.
struct RunningService {
  std::unique_ptr<ServiceProcess> process;
  std::uint16_t port = 0;
};
// A field of /proc/PID/status in kB ("VmHWM:", "VmRSS:"); -1 when absent.
long process_status_kb(pid_t pid, const std::string& field);

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
RunningService start_service(const std::filesystem::path& data_dir, std::optional<std::uint16_t> port = {},
                             std::function<void()> in_child = {}, EnvChanges env = {});

}  // namespace quillon::testing
