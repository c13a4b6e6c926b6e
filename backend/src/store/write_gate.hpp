// Who writes to the database next, in the order they asked: workspace writes
// and the history writer take turns here rather than in SQLite's busy wait,
// whose growing sleeps let a stream of synced writes starve the history.
// Private to the store.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace quillon::store {

class WriteGate {
 public:
  void lock() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
  }
  void unlock() {
    {
      std::lock_guard lock(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }

  // Whether another program held the database at the last try to write:
  // the writers here take turns at the gate, so only a connection outside
  // it can keep one waiting. Cleared by the next write that commits.
  void mark_held() { held_.store(true, std::memory_order_relaxed); }
  void mark_free() { held_.store(false, std::memory_order_relaxed); }
  bool held() const { return held_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> held_{false};
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace quillon::store
