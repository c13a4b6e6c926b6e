#include "api/transfers.hpp"

#include <thread>

#include "api/log.hpp"

namespace quillon::api {

bool Transfers::start(std::function<void(const std::shared_ptr<outgoing::CancelFlag>&)> work) {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::list<std::shared_ptr<outgoing::CancelFlag>>::iterator slot;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || running_.size() >= kMaxRunning) return false;
    slot = running_.insert(running_.end(), flag);
  }
  try {
    std::thread([this, slot, flag, work = std::move(work)]() mutable {
      try {
        // What the call holds (its exchange) goes before stop() can return.
        auto job = std::move(work);
        job(flag);
      } catch (const std::exception& error) {
        log_line(std::string("unexpected failure in an outgoing call: ") + error.what());
      } catch (...) {
        log_line("unexpected failure in an outgoing call");
      }
      std::lock_guard lock(mutex_);
      running_.erase(slot);
      if (running_.empty()) idle_.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    running_.erase(slot);
    return false;
  }
  return true;
}

void Transfers::stop() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& flag : running_) flag->cancel();
  idle_.wait(lock, [this] { return running_.empty(); });
}

}  // namespace quillon::api
