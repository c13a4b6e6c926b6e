// Figures of the proxy routes through the real service, against loopback peers:
//   - a 1 KB GET through POST /api/proxy/send against the same GET made
//     directly with libcurl (reusing its connection, and with a fresh handle),
//     measured in one run: the median time one after another, and requests a
//     second with 8 clients;
//   - the service's peak memory (VmHWM of its process) while it streams a
//     1 GiB body through POST /api/proxy/download.
// Prints figures and asserts nothing.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/proxy_peers.hpp"

namespace {

using namespace quillon::testing;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 400;
constexpr std::uint64_t kDownloadBytes = 1ull << 30;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A kept-alive loopback target answering every GET with 1 KB, a thread per
// connection: fast enough that the figures measure the client side, which a
// Python peer would not allow at tens of thousands of requests a second.
class KeepAlivePeer {
 public:
  KeepAlivePeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 128) != 0) {
      throw std::runtime_error("the bench peer cannot listen");
    }
    socklen_t length = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    const std::string body(1024, 'k');
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1024\r\n\r\n" + body;
    std::thread([this] { accept_loop(); }).detach();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/kb"; }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread([this, fd] { serve(fd); }).detach();
    }
  }
  void serve(int fd) {
    std::string buffer;
    char chunk[16384];
    for (;;) {
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return (void)::close(fd);
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      buffer.erase(0, end + 4);
      if (::send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply_.size())) {
        return (void)::close(fd);
      }
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string reply_;
};

// A direct libcurl GET: on `kept`, reusing its connection, else a fresh handle.
double direct_get(const std::string& url, CURL* kept) {
  const auto start = Clock::now();
  CURL* h = kept ? kept : curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(h);
  if (!kept) curl_easy_cleanup(h);
  if (rc != CURLE_OK) std::fprintf(stderr, "direct GET failed: %s\n", curl_easy_strerror(rc));
  return ms_since(start);
}

double proxied_get(HttpClient& client, const std::string& body) {
  const auto start = Clock::now();
  auto result = client.post("/api/proxy/send", body);
  const double ms = ms_since(start);
  if (result.status != 200 || result.json().value("sizeBytes", 0) != 1024) {
    std::fprintf(stderr, "proxied GET failed: %u %s\n", result.status, result.body.substr(0, 200).c_str());
  }
  return ms;
}

// Requests a second over `clients` threads, each making `each` calls of `call`.
template <class MakeCall>
double throughput(int clients, int each, MakeCall make_call) {
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      auto call = make_call();
      for (int i = 0; i < each; ++i) call();
    });
  }
  for (auto& t : threads) t.join();
  return clients * each / (ms_since(start) / 1000);
}

long status_kb(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

void send_ratio() {
  ProxyService service;
  KeepAlivePeer target;
  const std::string url = target.url();
  quillon::outgoing::Json request = send_request("GET", url);
  request["headers"] = {{"User-Agent", "quillon/1.0.0"}, {"Accept", "*/*"}};
  request["requestId"] = "bench";
  const std::string body = request.dump();

  CURL* kept = curl_easy_init();
  for (int i = 0; i < 50; ++i) {  // warm up every path
    direct_get(url, kept);
    direct_get(url, nullptr);
    proxied_get(*service.client, body);
  }
  std::vector<double> reused, fresh, proxied;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so drift hits all alike
    reused.push_back(direct_get(url, kept));
    fresh.push_back(direct_get(url, nullptr));
    proxied.push_back(proxied_get(*service.client, body));
  }
  curl_easy_cleanup(kept);
  // The service's own round trip, for reading the ratio: what any call costs.
  std::vector<double> trivial;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    service.client->get("/api/settings/global-variables");
    trivial.push_back(ms_since(start));
  }
  const double r = median(reused), f = median(fresh), p = median(proxied);
  std::printf("1 KB GET on loopback, sequential, median of %d (history filed for each send)\n", kRounds);
  std::printf("  via /api/proxy/send:                  %.3f ms\n", p);
  std::printf("  reference, libcurl reusing connection: %.3f ms   ratio %.2f (target at most 2)\n", r, p / r);
  std::printf("  reference, libcurl fresh handle:       %.3f ms   ratio %.2f\n", f, p / f);
  std::printf("  a trivial call to the service:         %.3f ms (GET /api/settings/global-variables)\n",
              median(trivial));

  constexpr int kClients = 8;
  constexpr int kEach = 2500;
  const double via = throughput(kClients, kEach, [&] {
    return [client = std::make_shared<HttpClient>(service.port()), &body] { proxied_get(*client, body); };
  });
  const double direct_reused = throughput(kClients, kEach, [&] {
    std::shared_ptr<CURL> h(curl_easy_init(), curl_easy_cleanup);
    return [h, &url] { direct_get(url, h.get()); };
  });
  const double direct_fresh = throughput(kClients, kEach, [&] { return [&url] { direct_get(url, nullptr); }; });
  std::printf("1 KB GET on loopback, %d clients, %d requests each\n", kClients, kEach);
  std::printf("  via /api/proxy/send:                   %.0f req/s (target at least 15000)\n", via);
  std::printf("  reference, libcurl reusing connection: %.0f req/s   ratio %.2f\n", direct_reused, via / direct_reused);
  std::printf("  reference, libcurl fresh handle:       %.0f req/s   ratio %.2f\n", direct_fresh, via / direct_fresh);
}

void download_memory() {
  ProxyService service;
  auto target = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kDownloadBytes)});
  quillon::outgoing::Json request = download_request("GET", target.base() + "/big.bin");
  request["timeoutMs"] = 0;
  const pid_t pid = service.service.process->pid();
  const long before = status_kb(pid, "VmHWM:");

  RawConnection front(service.port());
  const auto start = Clock::now();
  front.write(post_bytes(service.port(), "/api/proxy/download", request.dump(), "Connection: close\r\n"));
  std::string tail;
  const std::uint64_t received = front.discard_to_end(tail);
  const double seconds = ms_since(start) / 1000;
  const long peak = status_kb(pid, "VmHWM:");
  const bool complete = tail.ends_with("\r\n0\r\n\r\n") && received > kDownloadBytes;
  std::printf("1 GiB download through /api/proxy/download\n");
  std::printf("  bytes on the wire:             %llu (%s)\n", static_cast<unsigned long long>(received),
              complete ? "complete" : "INCOMPLETE");
  std::printf("  time:                          %.2f s (%.0f MiB/s)\n", seconds, received / seconds / (1 << 20));
  std::printf("  service peak memory (VmHWM):   %.1f MiB (%.1f MiB before; target under 64 MiB)\n", peak / 1024.0,
              before / 1024.0);
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  send_ratio();
  download_memory();
  return 0;
}
