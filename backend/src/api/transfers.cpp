#include "api/transfers.hpp"

#include "api/log.hpp"

namespace quillon::api {

bool Transfers::start(Work work) {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::unique_lock lock(mutex_);
  if (stopping_ || running_.size() >= kMaxRunning) return false;
  auto slot = running_.insert(running_.end(), flag);
  queue_.push_back({std::move(work), flag, slot});
  if (queue_.size() <= waiting_workers_) {
    work_.notify_one();
    return true;
  }
  try {
    workers_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // No thread to spare: a worker already running takes the call later,
    // and without any the call is refused.
    if (!workers_.empty()) return true;
    queue_.pop_back();
    running_.erase(slot);
    return false;
  }
  return true;
}

void Transfers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_workers_;
    work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    --waiting_workers_;
    if (queue_.empty()) return;  // ending, with nothing left to run
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job.work(job.flag);
    } catch (const std::exception& error) {
      log_line(std::string("unexpected failure in an outgoing call: ") + error.what());
    } catch (...) {
      log_line("unexpected failure in an outgoing call");
    }
    // What the call holds (its exchange) goes before stop() can return.
    job.work = nullptr;
    lock.lock();
    running_.erase(job.slot);
    if (running_.empty()) idle_.notify_all();
  }
}

void Transfers::stop() {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    for (auto& flag : running_) flag->cancel();
    idle_.wait(lock, [this] { return running_.empty(); });
    ending_ = true;
    ended.swap(workers_);
  }
  work_.notify_all();
  for (auto& worker : ended) {
    if (worker.joinable()) worker.join();
  }
}

std::size_t Transfers::workers() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace quillon::api
