// Prints how soon the service refuses a large foreign-Origin POST: the time from
// the first byte sent to the first byte of the 403, while the client keeps
// sending its 300 MB body, against the same refusal of a 1 KB body; and the
// service's peak memory over six such POSTs at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figure.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace {

using namespace quillon::testing;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBigBody = 300u * 1024 * 1024;
constexpr int kRounds = 15;

// Sends the head and then the body from another thread as fast as the socket
// takes it; returns milliseconds to the first byte of the answer (-1: none in 30 s).
double first_byte_ms(std::uint16_t port, std::size_t body_bytes) {
  int fd = loopback_socket(port);
  if (fd < 0) return -1;
  const std::string head =
      "POST /api/proxy/send HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
      "\r\nOrigin: https://evil.example\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_bytes) +
      "\r\n\r\n";
  std::atomic<bool> stop{false};
  const auto start = Clock::now();
  std::thread sender([&] {
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    static const std::string chunk(1 << 20, 'x');
    std::size_t left = body_bytes;
    while (left > 0 && !stop) {
      ssize_t n = ::send(fd, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= static_cast<std::size_t>(n);
    }
  });
  pollfd ready{fd, POLLIN, 0};
  double ms =
      ::poll(&ready, 1, 30000) == 1 ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
  char status[16] = {};
  if (ms >= 0 && (::recv(fd, status, sizeof status - 1, 0) < 12 || std::string(status).rfind("HTTP/1.1 403", 0) != 0)) {
    std::fprintf(stderr, "unexpected answer: %s\n", status);
  }
  stop = true;
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  TempDir dir;
  auto service = start_service(dir.path());
  std::vector<double> big, small;
  for (int i = 0; i < kRounds; ++i) {
    small.push_back(first_byte_ms(service.port, 1024));
    big.push_back(first_byte_ms(service.port, kBigBody));
  }
  const double b = median(big), s = median(small);
  std::printf("Refusal of a foreign-Origin POST, time to the first byte of the 403, median of %d\n", kRounds);
  std::printf("  300 MB body:                   %.3f ms (target under 50 ms)\n", b);
  std::printf("  1 KB body (reference):         %.3f ms\n", s);
  std::printf("  ratio 300 MB / 1 KB:           %.2f\n", b / s);
  quillon::bench::print_figure("403 to a foreign-Origin POST, 300 MB body vs 1 KB (first byte)", b, s, "ms");

  const long before = process_status_kb(service.process->pid(), "VmHWM:");
  std::vector<std::thread> parallel;
  for (int i = 0; i < 6; ++i) parallel.emplace_back([&] { first_byte_ms(service.port, kBigBody); });
  for (auto& t : parallel) t.join();
  const long peak = process_status_kb(service.process->pid(), "VmHWM:");
  std::printf("Six 300 MB foreign-Origin POSTs at once\n");
  std::printf("  service peak memory (VmHWM):   %.1f MiB (%.1f MiB before; the body is never held)\n", peak / 1024.0,
              before / 1024.0);
  quillon::bench::print_figure("six refused 300 MB POSTs: service peak memory vs before", peak / 1024.0,
                               before / 1024.0, "MiB");
  return 0;
}
