// The workers that run outgoing calls. Each call blocks for as long as its
// target takes, so it runs on a worker of its own rather than the shared pool;
// workers are started as calls need them, up to the cap, and then reused, so a
// send costs no thread start. stop() cancels every call still running or
// waiting and waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quillon/outgoing.hpp"

namespace quillon::api {

class Transfers {
 public:
  using Work = std::function<void(const std::shared_ptr<outgoing::CancelFlag>&)>;

  // Calls at once beyond this are refused, so a flood cannot exhaust threads.
  static constexpr std::size_t kMaxRunning = 64;

  Transfers() = default;
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;
  ~Transfers() { stop(); }

  // Runs `work` on a worker with a flag that stop() sets; false when stopping
  // or at the bound, and then `work` does not run.
  bool start(Work work);

  // Cancels what runs and waits until every call has finished; the workers end.
  void stop();

  // Worker threads started so far (they are kept for later calls).
  std::size_t workers() const;

 private:
  struct Job {
    Work work;
    std::shared_ptr<outgoing::CancelFlag> flag;
    std::list<std::shared_ptr<outgoing::CancelFlag>>::iterator slot;
  };

  void serve();

  mutable std::mutex mutex_;
  std::condition_variable idle_;                              // running_ became empty
  std::condition_variable work_;                              // a job was queued, or the workers must end
  std::list<std::shared_ptr<outgoing::CancelFlag>> running_;  // accepted, running or waiting
  std::deque<Job> queue_;
  std::vector<std::thread> workers_;
  std::size_t waiting_workers_ = 0;
  bool stopping_ = false;
  bool ending_ = false;
};

}  // namespace quillon::api
