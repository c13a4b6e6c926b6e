// Figures of the proxy routes through the real service, against loopback peers:
//   - the median time of a 1 KB GET through POST /api/proxy/send against the
//     same GET made directly with libcurl, as a ratio, in one run;
//   - the service's peak memory (VmHWM of its process) while it streams a
//     1 GiB body through POST /api/proxy/download.
// Prints figures and asserts nothing.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "figure.hpp"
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

double direct_get(const std::string& url) {
  const auto start = Clock::now();
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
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
  auto target = peers::start_python_peer("raw_peer.py", {"small", "1024"});
  const std::string url = target.base() + "/kb";
  quillon::outgoing::Json request = send_request("GET", url);
  request["headers"] = {{"User-Agent", "quillon/1.0.0"}, {"Accept", "*/*"}};
  request["requestId"] = "bench";
  const std::string body = request.dump();

  for (int i = 0; i < 20; ++i) {  // warm up both paths
    direct_get(url);
    proxied_get(*service.client, body);
  }
  std::vector<double> direct, proxied;
  for (int i = 0; i < kRounds; ++i) {  // interleaved, so drift hits both alike
    direct.push_back(direct_get(url));
    proxied.push_back(proxied_get(*service.client, body));
  }
  // The service's own round trip, for reading the ratio: what any call costs.
  std::vector<double> trivial;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    service.client->get("/api/settings/global-variables");
    trivial.push_back(ms_since(start));
  }
  const double d = median(direct), p = median(proxied);
  std::printf("1 KB GET, %d rounds on loopback, through the service (history filed for each)\n", kRounds);
  std::printf("  direct libcurl median:         %.3f ms\n", d);
  std::printf("  via /api/proxy/send median:    %.3f ms\n", p);
  std::printf("  ratio service/direct:          %.2f (target at most 1.3)\n", p / d);
  std::printf("  a trivial call to the service: %.3f ms (GET /api/settings/global-variables)\n", median(trivial));
  quillon::bench::print_figure("1 KB GET through /api/proxy/send vs direct libcurl (median)", p, d, "ms");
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
  quillon::bench::print_figure("1 GiB download through the service: time", seconds, std::nan(""), "s");
  quillon::bench::print_figure("1 GiB download: service peak memory vs before", peak / 1024.0, before / 1024.0, "MiB");
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  send_ratio();
  download_memory();
  return 0;
}
