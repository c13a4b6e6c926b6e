// What the proxy tests and the benchmark share: the service with a fresh data
// folder, the outgoing library's loopback peers, a ProxySendRequest builder and
// a raw client connection that can be read in pieces and dropped at will.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "peers.hpp"
#include "quillon/outgoing.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace quillon::testing {

struct ProxyService {
  TempDir dir;
  RunningService service;
  std::unique_ptr<HttpClient> client;

  explicit ProxyService(EnvChanges env = {});
  std::uint16_t port() const { return service.port; }
};

// A ProxySendRequest with the front end's default settings.
quillon::outgoing::Json send_request(const std::string& method, const std::string& url);
// The same as a DownloadRequest: no requestId, no display limit, no size limit.
quillon::outgoing::Json download_request(const std::string& method, const std::string& url);

// The bytes of a POST of `body` as JSON to the service.
std::string post_bytes(std::uint16_t port, const std::string& path, const std::string& body,
                       const std::string& extra_headers = {});

// A kept-alive loopback target answering every request with 1 KB, a thread per
// connection: fast enough that the figures measure the client side, which a
// Python peer would not allow at tens of thousands of requests a second.
class KeepAlivePeer {
 public:
  KeepAlivePeer();
  ~KeepAlivePeer();
  KeepAlivePeer(const KeepAlivePeer&) = delete;
  KeepAlivePeer& operator=(const KeepAlivePeer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/kb"; }

 private:
  void accept_loop();
  static void serve(int fd, std::shared_ptr<const std::string> reply);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::shared_ptr<const std::string> reply_;
  std::thread acceptor_;
};

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void write(const std::string& bytes);
  // Reads until `done` holds for what arrived so far, the peer closes, or the time is up.
  bool read_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  const std::string& received() const { return received_; }
  // Reads and discards until the peer closes; the count of bytes, and the last few in `tail`.
  std::uint64_t discard_to_end(std::string& tail);
  void close();

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace quillon::testing
