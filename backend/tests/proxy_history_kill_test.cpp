// Killed without notice while sends and workspace writes run side by side:
// the history holds every send answered longer than kHistoryDurableWithin
// before the kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "store/store.hpp"
#include "support/proxy_peers.hpp"

namespace quillon::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct Answered {
  std::string url;
  Clock::time_point at;
};

TEST(HistoryKill, EverySendAnsweredBeforeTheWindowIsOnDisk) {
  KeepAlivePeer target;
  TempDir dir;
  auto service = start_service(dir.path(), std::nullopt, {}, {{"QUILLON_HISTORY_MAX_ENTRIES", "0"}});
  std::mutex mutex;
  std::vector<Answered> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      try {
        HttpClient client(service.port);
        for (int n = 0; !stop; ++n) {
          const std::string url = target.url() + "?s=" + std::to_string(t) + "-" + std::to_string(n);
          auto r = client.post("/api/proxy/send", send_request("GET", url).dump());
          const auto at = Clock::now();
          if (r.status != 200) break;
          std::lock_guard lock(mutex);
          answered.push_back({url, at});
        }
      } catch (const std::exception&) {
        // The kill cuts the call short: it was never answered.
      }
    });
    // Workspace writes, each synced to disk, contend with the history for the database.
    threads.emplace_back([&, t] {
      try {
        HttpClient client(service.port);
        for (int n = 0; !stop; ++n) {
          if (client.post("/api/collections", R"({"name":"w)" + std::to_string(t) + "-" + std::to_string(n) + "\"}")
                  .status != 201)
            break;
        }
      } catch (const std::exception&) {
      }
    });
  }
  // Three seconds of contention at least, and enough sends answered before the window to judge,
  // however slow the machine is today.
  const auto begun = Clock::now();
  auto enough_due = [&] {
    const auto due_before = Clock::now() - store::kHistoryDurableWithin;
    std::lock_guard lock(mutex);
    return std::count_if(answered.begin(), answered.end(), [&](const Answered& a) { return a.at < due_before; }) > 20;
  };
  while (Clock::now() < begun + std::chrono::seconds(60) &&
         (Clock::now() < begun + std::chrono::seconds(3) || !enough_due())) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto killed = Clock::now();
  service.process->kill_hard();
  stop = true;
  for (auto& thread : threads) thread.join();

  std::vector<Answered> due;
  for (const auto& a : answered) {
    if (killed - a.at > store::kHistoryDurableWithin) due.push_back(a);
  }
  ASSERT_GT(due.size(), 20u) << "too few sends were answered to judge";

  service = start_service(dir.path());
  HttpClient client(service.port);
  auto listed = client.get("/api/history?bodyless=true");
  ASSERT_EQ(listed.status, 200u);
  std::set<std::string> filed;
  for (const auto& entry : listed.json()) filed.insert(entry["request"]["url"].get<std::string>());
  std::size_t lost = 0;
  double oldest_lost_ms = 0;
  for (const auto& a : due) {
    if (filed.count(a.url)) continue;
    ++lost;
    oldest_lost_ms = std::max(oldest_lost_ms, std::chrono::duration<double, std::milli>(killed - a.at).count());
  }
  EXPECT_EQ(lost, 0u) << "of " << due.size() << " sends answered in time; the oldest lost was answered "
                      << oldest_lost_ms << " ms before the kill";
}

// A long body goes to a file beside the database; after a kill its entry
// holds the request as it was sent.
TEST(HistoryKill, ALongBodyAnsweredBeforeTheWindowIsOnDiskWhole) {
  auto target = peers::start_python_peer("raw_peer.py", {"sink"});
  TempDir dir;
  auto service = start_service(dir.path());
  const std::string payload(1 << 20, 'p');
  auto request = send_request("POST", target.base() + "/upload");
  request["bodyType"] = "raw-text";
  request["body"] = payload;
  {
    HttpClient client(service.port);
    ASSERT_EQ(client.post("/api/proxy/send", request.dump()).status, 200u);
  }
  std::this_thread::sleep_for(store::kHistoryDurableWithin + std::chrono::milliseconds(50));
  service.process->kill_hard();

  service = start_service(dir.path());
  HttpClient client(service.port);
  auto listed = client.get("/api/history?limit=1");
  ASSERT_EQ(listed.status, 200u);
  ASSERT_EQ(listed.json().size(), 1u);
  EXPECT_EQ(listed.json()[0]["request"]["body"], payload);
}

}  // namespace
}  // namespace quillon::testing
