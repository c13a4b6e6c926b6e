/*
 * Tracks the outgoing calls in flight as cancel flags in running_, and runs their blocking steps
 * on worker threads, which are started only as needed and then reused. start() queues work
 * directly, while the admit functions return an Admission that holds a place until it is
 * destroyed. hand_over() moves that place to a queued job. A worker removes a job's place from
 * running_ after the job runs. stop() waits until running_ is empty, so it waits for admissions
 * too.
 */
#include "api/transfers.hpp"

#include "api/log.hpp"

namespace quillon::api {

bool Transfers::enqueue(Job job) {
  queue_.push_back(std::move(job));
  // Called under the lock. When the idle workers outnumber or match the queued jobs, waking one is
  // enough. For example, with 2 waiting and the queue now 2 long, nothing is started.
  if (queue_.size() <= waiting_workers_) {
    work_.notify_one();
    return true;
  }
  // At the cap a worker already running takes it once it is free.
  if (workers_.size() >= kMaxRunning) return true;
  // Creating a thread can throw std::system_error, which is caught below.
  try {
    workers_.emplace_back([this] { serve(); });
  } catch (const std::system_error&) {
    // No thread to spare: a worker already running takes the call later.
    if (!workers_.empty()) return true;
    // With no worker at all the job would never run, so it is taken back and the caller releases
    // its place.
    queue_.pop_back();
    return false;
  }
  return true;
}

bool Transfers::start(Work work) {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::lock_guard lock(mutex_);
  // Only calls not admitted on a lane count toward kMaxRunning. For example, 70 running with 10 on
  // lanes gives 60, which is below 64, so the call is accepted.
  if (stopping_ || running_.size() - on_lanes_ >= kMaxRunning) return false;
  auto slot = running_.insert(running_.end(), flag);
  if (enqueue({std::move(work), flag, slot})) return true;
  running_.erase(slot);
  return false;
}

std::unique_ptr<Transfers::Admission> Transfers::admit() {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::lock_guard lock(mutex_);
  if (stopping_ || running_.size() - on_lanes_ >= kMaxRunning) return nullptr;
  return std::unique_ptr<Admission>(new Admission(*this, running_.insert(running_.end(), std::move(flag)), false));
}

std::unique_ptr<Transfers::Admission> Transfers::admit_on_lane() {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::lock_guard lock(mutex_);
  if (stopping_ || on_lanes_ >= kMaxOnLanes) return nullptr;
  ++on_lanes_;
  return std::unique_ptr<Admission>(new Admission(*this, running_.insert(running_.end(), std::move(flag)), true));
}

std::unique_ptr<Transfers::Admission> Transfers::admit_download_on_lane() {
  auto flag = std::make_shared<outgoing::CancelFlag>();
  std::lock_guard lock(mutex_);
  if (stopping_ || on_lanes_ >= kMaxOnLanes || downloads_on_lanes_ >= kMaxDownloadsOnLanes) return nullptr;
  ++on_lanes_;
  ++downloads_on_lanes_;
  return std::unique_ptr<Admission>(new Admission(*this, running_.insert(running_.end(), std::move(flag)), true, true));
}

void Transfers::Admission::leave_lane() {
  // on_lane_ is cleared afterwards, so a second call changes no counter.
  if (on_lane_) --owner_->on_lanes_;
  if (on_lane_ && download_) --owner_->downloads_on_lanes_;
  on_lane_ = false;
}

Transfers::Admission::~Admission() {
  // A null owner means hand_over already gave the place to a job, and that job's worker erases it.
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  leave_lane();
  owner_->running_.erase(slot_);
  if (owner_->running_.empty()) owner_->idle_.notify_all();
}

void Transfers::hand_over(std::unique_ptr<Admission> admission, Work work) {
  std::unique_lock lock(mutex_);
  const auto slot = admission->slot_;
  // From here the step counts toward kMaxRunning, and it is queued even beyond that cap.
  admission->leave_lane();
  admission->owner_ = nullptr;  // the job holds the place now
  // work is copied rather than moved, because if enqueue fails it is still run below.
  if (enqueue({work, *slot, slot})) return;
  // No worker at all: the step runs here, cancelled.
  const auto& flag = *slot;
  // The lock is released so that the step never runs while holding the mutex.
  lock.unlock();
  flag->cancel();
  work(flag);
  lock.lock();
  running_.erase(slot);
  if (running_.empty()) idle_.notify_all();
}

void Transfers::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++waiting_workers_;
    // waiting_workers_ counts the workers blocked here, which enqueue compares with the queue
    // length.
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
    // The place is erased only after the step ends, so stop() waits for it.
    running_.erase(job.slot);
    if (running_.empty()) idle_.notify_all();
  }
}

void Transfers::stop() {
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    // Cancelled unlocked: an admitted call's cancel lets go of its place at once.
    const std::vector<std::shared_ptr<outgoing::CancelFlag>> flags(running_.begin(), running_.end());
    lock.unlock();
    for (auto& flag : flags) flag->cancel();
    lock.lock();
    idle_.wait(lock, [this] { return running_.empty(); });
    // ending_ is set only after running_ is empty, so no work is left for the workers to run.
    ending_ = true;
    // Workers are joined outside the lock, since they need it to wake and return.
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
