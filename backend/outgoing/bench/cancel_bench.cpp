// Cancellation latency: from CancelFlag::cancel() on another thread to
// send() returning, and to the target seeing its connection close.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "figure.hpp"
#include "peers.hpp"

// Times how fast a cancel reaches a send blocked on a target that never answers. Each of 30 rounds
// runs send() on a worker thread and waits for the peer to report the request. The main thread
// then cancels and measures when send() returns and when the peer reports the connection closed.
// Medians and maxima are printed, and the median return time goes out as a figure with no
// reference.
int main() {
  using namespace std::chrono_literals;
  constexpr int kRounds = 30;
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  const quillon::outgoing::Json request = peers::proxy_request("GET", peer.base() + "/stalled");
  std::vector<double> returned, dropped;
  for (int i = 0; i < kRounds; ++i) {
    quillon::outgoing::CancelFlag cancel;
    std::chrono::steady_clock::time_point returned_at;
    // returned_at is written only by the worker and read only after join, so both threads never
    // touch it at once.
    std::thread worker([&] {
      (void)quillon::outgoing::send(request, quillon::outgoing::SendOptions{}, cancel);
      returned_at = std::chrono::steady_clock::now();
    });
    if (peer.process->read_line(10s).value_or("") != "REQUEST") return 1;
    std::this_thread::sleep_for(30ms);  // let the transfer settle into waiting
    const auto start = std::chrono::steady_clock::now();
    cancel.cancel();
    const auto closed = peer.process->read_line(5s);
    const auto dropped_at = std::chrono::steady_clock::now();
    worker.join();
    // The worker has already joined here. A round whose peer line is missing or does not begin
    // with CLOSED ends the run with 1.
    if (!closed || closed->rfind("CLOSED", 0) != 0) return 1;
    returned.push_back(std::chrono::duration<double, std::milli>(returned_at - start).count());
    dropped.push_back(std::chrono::duration<double, std::milli>(dropped_at - start).count());
  }
  const auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // With 30 values this is v[15], the upper of the two middle ones.
    std::printf("  %s: median %.2f ms, max %.2f ms\n", what, v[v.size() / 2], v.back());
  };
  std::printf("Cancel of a send waiting on a stalled target, %d rounds (target under 200 ms)\n", kRounds);
  report("cancel() to send() returning   ", returned);
  report("cancel() to the target seeing it", dropped);
  std::sort(returned.begin(), returned.end());
  quillon::bench::print_figure("cancel() of a stalled send to send() returning (median, target 200)",
                               returned[returned.size() / 2], std::nan(""), "ms");
  return 0;
}
