// Loopback peers for the tests and benchmarks: child processes started by
// the fixture and stopped with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillon/outgoing.hpp"

namespace peers {

class Process {
 public:
  // argv[0] is the program's path. With capture_stdout its output is read
  // through read_line; otherwise it goes to /dev/null.
  Process(const std::vector<std::string>& argv, bool capture_stdout);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::optional<std::string> read_line(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct Peer {
  std::unique_ptr<Process> process;
  int port = 0;
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// A script of tests/peers that prints "PORT <n>" once it listens.
Peer start_python_peer(const std::string& script, const std::vector<std::string>& args = {});

int free_port();
bool wait_for_port(int port, std::chrono::milliseconds timeout);
int run(const std::vector<std::string>& argv);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A self-signed certificate for "localhost" only (no IP address), so
// https://127.0.0.1 fails the host check even when the certificate is trusted.
struct Certificate {
  std::string cert;
  std::string key;
};
Certificate make_self_signed_certificate(const std::string& dir);

// A ProxySendRequest with the front end's defaults.
quillon::outgoing::Json proxy_request(const std::string& method, const std::string& url);

class FixedClock final : public quillon::outgoing::Clock {
 public:
  explicit FixedClock(std::int64_t seconds) : time_(std::chrono::seconds(seconds)) {}
  std::chrono::system_clock::time_point now() const override { return time_; }

 private:
  std::chrono::system_clock::time_point time_;
};

class FixedNonce final : public quillon::outgoing::NonceSource {
 public:
  explicit FixedNonce(std::string value) : value_(std::move(value)) {}
  std::string nonce(std::size_t) override { return value_; }

 private:
  std::string value_;
};

}  // namespace peers
