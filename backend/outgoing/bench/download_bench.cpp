// Peak memory of the process while download() streams a 1 GiB body from a
// loopback target into a sink that keeps nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "figure.hpp"
#include "peers.hpp"

namespace {

// Measures peak resident memory while download() streams a 1 GiB body into a sink that only counts
// bytes. VmHWM from /proc/self/status is read before and after the download, and the run fails
// unless exactly kBodyBytes arrived. kBodyBytes is 2^30, the size the peer is told to stream.
constexpr std::uint64_t kBodyBytes = 1ull << 30;

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // A matching line is the field name, then whitespace, a number and "kB". std::stol skips the
    // whitespace and stops at the unit, so the value is in KiB. It gives -1 when no line starts
    // with the field.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

}  // namespace

int main() {
  auto peer = peers::start_python_peer("raw_peer.py", {"stream", std::to_string(kBodyBytes)});
  quillon::outgoing::Json request = peers::proxy_request("GET", peer.base() + "/big.bin");
  request["maxResponseSizeMb"] = 0;
  request.erase("maxDisplaySizeMb");
  request["timeoutMs"] = 0;

  const long before = status_kb("VmHWM:");
  std::uint64_t received = 0;
  quillon::outgoing::DownloadSink sink{nullptr, [&](std::string_view bytes) {
                                         received += bytes.size();
                                         return true;
                                       }};
  quillon::outgoing::CancelFlag cancel;
  const auto start = std::chrono::steady_clock::now();
  auto result = quillon::outgoing::download(request, sink, quillon::outgoing::SendOptions{}, cancel);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "download failed: %s\n", result.error().detail.c_str());
    return 1;
  }
  const long peak = status_kb("VmHWM:");
  std::printf("1 GiB download through download() (library level)\n");
  std::printf("  bytes received:        %llu\n", static_cast<unsigned long long>(received));
  std::printf("  time:                  %.2f s (%.0f MiB/s)\n", seconds, received / seconds / (1 << 20));
  std::printf("  peak memory (VmHWM):   %.1f MiB (%.1f MiB before the download; target under 64 MiB)\n", peak / 1024.0,
              before / 1024.0);
  // Dividing by 1024.0 turns KiB into MiB. VmHWM is a high-water mark and never falls, so peak is
  // at least before.
  quillon::bench::print_figure("1 GiB library download() vs before: peak memory", peak / 1024.0, before / 1024.0,
                               "MiB");
  return received == kBodyBytes ? 0 : 1;
}
