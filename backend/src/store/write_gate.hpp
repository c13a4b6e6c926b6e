// Who writes to the database next, in the order they asked: workspace writes
// and the history writer take turns here rather than in SQLite's busy wait,
// whose growing sleeps let a stream of synced writes starve the history.
// Private to the store.
#pragma once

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

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace quillon::store
