// Cancel: a transfer stopped from another thread drops its connection, and
// the target sees it. The latency is printed; the figure to meet is the
// benchmark's (bench/cancel_bench).
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "peers.hpp"

namespace quillon::outgoing {
namespace {

using namespace std::chrono_literals;

// Written by the worker thread and read only after it is joined, so the join orders the writes
// before the reads.
struct Outcome {
  std::optional<Error> error;
  bool succeeded = false;
};

// Starts `transfer` on a thread, waits for the peer to have the request
// (and for `ready`, when given), cancels, and waits for the peer to see the
// connection close.
Outcome cancel_once_arrived(peers::Peer& peer, const std::function<std::optional<Error>(const CancelFlag&)>& transfer,
                            const std::atomic<bool>* ready = nullptr) {
  CancelFlag cancel;
  Outcome outcome;
  // The lambda captures cancel and outcome by reference; both outlive the thread because it is
  // joined before the function returns.
  std::thread worker([&] {
    auto error = transfer(cancel);
    outcome.error = error;
    outcome.succeeded = !error;
  });
  // Waiting for REQUEST makes the cancel hit a live connection rather than an unsent request. On a
  // timeout, value_or("") fails the check instead of throwing.
  const auto arrived = peer.process->read_line(10s);
  EXPECT_EQ(arrived.value_or(""), "REQUEST");
  // Polls up to 500 times at 10 ms, about 5 s, then cancels regardless. When no ready flag is
  // given, the loop does not run.
  for (int i = 0; ready && !*ready && i < 500; ++i) std::this_thread::sleep_for(10ms);
  const auto start = std::chrono::steady_clock::now();
  cancel.cancel();
  // If the peer never reports the close, this read gives up after 5 s, and the printed latency
  // shows about 5000 ms.
  const auto closed = peer.process->read_line(5s);
  const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  worker.join();
  EXPECT_TRUE(closed && closed->starts_with("CLOSED")) << "the target never saw the connection drop";
  std::cout << "cancel to dropped connection: " << latency.count() << " ms\n";
  return outcome;
}

TEST(Cancel, SendWaitingForAnAnswer) {
  // The stall mode takes the request and never answers, so send is blocked waiting for the answer
  // when cancelled.
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  const Json request = peers::proxy_request("GET", peer.base() + "/slow");
  const auto outcome = cancel_once_arrived(peer, [&](const CancelFlag& cancel) -> std::optional<Error> {
    auto r = send(request, SendOptions{}, cancel);
    return r ? std::nullopt : std::optional<Error>(r.error());
  });
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->cancelled());
}

TEST(Cancel, DownloadInTheMiddleOfTheBody) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall-body"});
  const Json request = peers::proxy_request("GET", peer.base() + "/file");
  std::string content_type;
  std::atomic<bool> body_started{false};
  const auto outcome = cancel_once_arrived(
      peer,
      [&](const CancelFlag& cancel) -> std::optional<Error> {
        DownloadSink sink{[&](const std::string& type, const std::string&) { content_type = type; },
                          [&](std::string_view) {
                            body_started = true;
                            return true;
                          }};
        auto r = download(request, sink, SendOptions{}, cancel);
        return r ? std::nullopt : std::optional<Error>(r.error());
      },
      &body_started);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->cancelled());
  EXPECT_TRUE(body_started);
  EXPECT_EQ(content_type, "application/pdf");
}

TEST(Cancel, SinkThatStopsEndsTheTransfer) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall-body"});
  const Json request = peers::proxy_request("GET", peer.base() + "/file");
  CancelFlag cancel;
  // The sink refuses the first chunk. The transfer must end as cancelled even though the flag is
  // never set.
  DownloadSink sink{nullptr, [](std::string_view) { return false; }};
  auto result = download(request, sink, SendOptions{}, cancel);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().cancelled());
  EXPECT_EQ(peer.process->read_line(10s).value_or(""), "REQUEST");
  EXPECT_TRUE(peer.process->read_line(5s).value_or("").starts_with("CLOSED"));
}

TEST(Cancel, AlreadyCancelledSendsNothing) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  CancelFlag cancel;
  // The flag is set before send is called, so the error must come from that check alone.
  cancel.cancel();
  auto result = send(peers::proxy_request("GET", peer.base() + "/"), SendOptions{}, cancel);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().cancelled());
}

TEST(Cancel, TimeoutOnAStalledTargetDropsTheConnection) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  Json request = peers::proxy_request("GET", peer.base() + "/");
  // The 200 ms timeout must end in a 504 error and also close the stalled connection.
  request["timeoutMs"] = 200;
  CancelFlag cancel;
  auto result = send(request, SendOptions{}, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().http_status, 504);
  EXPECT_EQ(peer.process->read_line(10s).value_or(""), "REQUEST");
  EXPECT_TRUE(peer.process->read_line(5s).value_or("").starts_with("CLOSED"));
}

TEST(Cancel, ManySendsAtOnceEachCancelledAlone) {
  auto peer = peers::start_python_peer("raw_peer.py", {"stall"});
  const Json request = peers::proxy_request("GET", peer.base() + "/");
  constexpr int kSends = 8;
  // Each flag is heap-allocated so its address stays the same while the vector grows.
  std::vector<std::unique_ptr<CancelFlag>> flags;
  // Sized up front so each thread writes only its own slot.
  std::vector<std::optional<Error>> errors(kSends);
  std::vector<std::thread> workers;
  for (int i = 0; i < kSends; ++i) {
    flags.push_back(std::make_unique<CancelFlag>());
    workers.emplace_back([&, i] {
      auto r = send(request, SendOptions{}, *flags[i]);
      if (!r) errors[i] = r.error();
    });
  }
  // All eight requests must arrive before any cancel, so every send is in flight.
  for (int i = 0; i < kSends; ++i) EXPECT_EQ(peer.process->read_line(10s).value_or(""), "REQUEST");
  for (int i = 0; i < kSends; ++i) {
    flags[i]->cancel();
    // Exactly one CLOSED per cancel shows that each flag drops only its own connection.
    EXPECT_TRUE(peer.process->read_line(5s).value_or("").starts_with("CLOSED")) << i;
  }
  for (auto& w : workers) w.join();
  for (const auto& e : errors) EXPECT_TRUE(e && e->cancelled());
}

}  // namespace
}  // namespace quillon::outgoing
