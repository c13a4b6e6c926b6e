// Cancellation latency: from CancelFlag::cancel() on another thread to
// send() returning, and to the target seeing its connection close.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "peers.hpp"

int main() {
  using namespace std::chrono_literals;
  constexpr int kRounds = 30;
  auto peer = peers::startPythonPeer("raw_peer.py", {"stall"});
  const outgoing::Json request = peers::proxyRequest("GET", peer.base() + "/stalled");
  std::vector<double> returned, dropped;
  for (int i = 0; i < kRounds; ++i) {
    outgoing::CancelFlag cancel;
    std::chrono::steady_clock::time_point returnedAt;
    std::thread worker([&] {
      (void)outgoing::send(request, outgoing::SendOptions{}, cancel);
      returnedAt = std::chrono::steady_clock::now();
    });
    if (peer.process->readLine(10s).value_or("") != "REQUEST") return 1;
    std::this_thread::sleep_for(30ms);  // let the transfer settle into waiting
    const auto start = std::chrono::steady_clock::now();
    cancel.cancel();
    const auto closed = peer.process->readLine(5s);
    const auto droppedAt = std::chrono::steady_clock::now();
    worker.join();
    if (!closed || closed->rfind("CLOSED", 0) != 0) return 1;
    returned.push_back(std::chrono::duration<double, std::milli>(returnedAt - start).count());
    dropped.push_back(std::chrono::duration<double, std::milli>(droppedAt - start).count());
  }
  const auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %s: median %.2f ms, max %.2f ms\n", what, v[v.size() / 2], v.back());
  };
  std::printf("Cancel of a send waiting on a stalled target, %d rounds (target under 200 ms)\n", kRounds);
  report("cancel() to send() returning   ", returned);
  report("cancel() to the target seeing it", dropped);
  return 0;
}
