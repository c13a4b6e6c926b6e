// The transfer workers on their own: the cap on calls at once, workers kept
// for later calls, and stop() cancelling and waiting for what runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/transfers.hpp"

namespace quillon::api {
namespace {

using CancelPtr = std::shared_ptr<outgoing::CancelFlag>;

// A gate the test opens; calls wait at it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_cv_;
  bool open_ = false;
};

// Counts calls that have begun, so a test can wait for all of them.
class Started {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  void wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return count_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
};

TEST(Transfers, RefusesBeyondTheCapUntilACallEnds) {
  Transfers transfers;
  Gate gate;
  Started started;
  std::atomic<int> finished{0};
  for (std::size_t i = 0; i < Transfers::kMaxRunning; ++i) {
    ASSERT_TRUE(transfers.start([&](const CancelPtr&) {
      started.add();
      gate.wait();
      ++finished;
    }));
  }
  // Every call at the cap has a worker of its own: none waits behind another.
  started.wait_for(Transfers::kMaxRunning);
  bool ran = false;
  EXPECT_FALSE(transfers.start([&](const CancelPtr&) { ran = true; }));
  gate.open();
  transfers.stop();
  EXPECT_EQ(finished.load(), static_cast<int>(Transfers::kMaxRunning));
  EXPECT_FALSE(ran);
}

TEST(Transfers, WorkersAreReusedForLaterCalls) {
  Transfers transfers;
  std::set<std::thread::id> threads;
  std::mutex mutex;
  for (int i = 0; i < 200; ++i) {
    Gate done;
    ASSERT_TRUE(transfers.start([&](const CancelPtr&) {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      done.open();
    }));
    done.wait();
  }
  // One after another: a worker already started takes the next call; a new
  // one starts only when every worker is still winding up its last call.
  // A thread per call would show 200.
  EXPECT_LT(transfers.workers(), 20u);
  EXPECT_LE(threads.size(), transfers.workers());
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Transfers, StopCancelsWhatRunsAndWaitsForIt) {
  Transfers transfers;
  Started started;
  std::atomic<int> ended{0};
  constexpr int kCalls = 5;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(transfers.start([&](const CancelPtr& cancel) {
      started.add();
      while (!cancel->cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a call that takes a moment to wind up
      ++ended;
    }));
  }
  started.wait_for(kCalls);
  transfers.stop();
  EXPECT_EQ(ended.load(), kCalls) << "stop() returned before its calls ended";
  EXPECT_FALSE(transfers.start([](const CancelPtr&) {})) << "a call was accepted after stop()";
  transfers.stop();  // a second stop, as the destructor makes, is harmless
}

// A call run on an I/O thread holds a place under the same cap, and stop()
// cancels it (its waker lets go of the place, as a dropped send does) and
// waits for it like the others.
TEST(Transfers, AdmittedCallsShareTheCapAndStopCancelsThem) {
  Transfers transfers;
  std::vector<std::unique_ptr<Transfers::Admission>> admitted;
  for (std::size_t i = 0; i + 1 < Transfers::kMaxRunning; ++i) {
    admitted.push_back(transfers.admit());
    ASSERT_TRUE(admitted.back());
  }
  Gate gate;
  ASSERT_TRUE(transfers.start([&](const CancelPtr&) { gate.wait(); }));
  EXPECT_FALSE(transfers.admit()) << "a call was admitted beyond the cap";
  EXPECT_FALSE(transfers.start([](const CancelPtr&) {})) << "a call was started beyond the cap";
  gate.open();

  // One admitted call goes on on a worker, still in its place, until stop()
  // cancels it; the deadline only bounds a stop() that never does.
  std::atomic<bool> next_step_cancelled{false};
  transfers.hand_over(std::move(admitted.back()), [&](const CancelPtr& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cancel->cancelled() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    next_step_cancelled = cancel->cancelled();
  });
  admitted.pop_back();
  for (auto& admission : admitted) {
    admission->flag()->set_waker([&admitted, raw = admission.get()] {
      for (auto& held : admitted) {
        if (held.get() == raw) held.reset();
      }
    });
  }
  transfers.stop();
  EXPECT_TRUE(next_step_cancelled) << "the handed-over step was not cancelled by stop()";
  for (const auto& admission : admitted) EXPECT_FALSE(admission) << "stop() returned while a place was held";
  EXPECT_FALSE(transfers.admit()) << "a call was admitted after stop()";
}

TEST(Transfers, ACallThatThrowsLeavesItsWorkerServing) {
  Transfers transfers;
  ASSERT_TRUE(transfers.start([](const CancelPtr&) { throw std::runtime_error("boom"); }));
  Gate done;
  ASSERT_TRUE(transfers.start([&](const CancelPtr&) { done.open(); }));
  done.wait();
  transfers.stop();
}

}  // namespace
}  // namespace quillon::api
