// The threads that run outgoing calls. Each call blocks for as long as its
// target takes, so it gets a thread of its own rather than a worker of the
// shared pool; stop() cancels every one still running and waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "quillon/outgoing.hpp"

namespace quillon::api {

class Transfers {
 public:
  // Calls at once beyond this are refused, so a flood cannot exhaust threads.
  static constexpr std::size_t kMaxRunning = 64;

  Transfers() = default;
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;
  ~Transfers() { stop(); }

  // Runs `work` on a new thread with a flag that stop() sets; false when
  // stopping or at the bound, and then `work` does not run.
  bool start(std::function<void(const std::shared_ptr<outgoing::CancelFlag>&)> work);

  // Cancels what runs and waits until every thread has finished.
  void stop();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<std::shared_ptr<outgoing::CancelFlag>> running_;
  bool stopping_ = false;
};

}  // namespace quillon::api
