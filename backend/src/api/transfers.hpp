// The outgoing calls in flight, and the workers for the steps that block.
// A blocking step runs on a worker of its own rather than the shared pool;
// workers are started as steps need them, up to the cap, and then reused, so
// a step costs no thread start. Calls on the send lanes hold no thread and
// have a cap of their own. stop() cancels every call still running or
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

  // A call that runs elsewhere (on an I/O thread) but counts toward the cap and
  // is cancelled by stop(), which waits until it is let go.
  class Admission {
   public:
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;
    const std::shared_ptr<outgoing::CancelFlag>& flag() const { return *slot_; }

   private:
    friend class Transfers;
    Admission(Transfers& owner, std::list<std::shared_ptr<outgoing::CancelFlag>>::iterator slot, bool on_lane,
              bool download = false)
        : owner_(&owner), slot_(slot), on_lane_(on_lane), download_(download) {}
    // Under the lock: the call lets go of its places on the lanes.
    void leave_lane();
    Transfers* owner_;
    std::list<std::shared_ptr<outgoing::CancelFlag>>::iterator slot_;
    bool on_lane_;
    bool download_;
  };

  // Null when stopping or at the bound.
  std::unique_ptr<Admission> admit();
  // A call that runs on a send lane throughout, holding no thread: under a
  // cap of its own (kMaxOnLanes), which keeps the sockets it holds within the
  // process's bound. Null when stopping or at that cap.
  std::unique_ptr<Admission> admit_on_lane();
  static constexpr std::size_t kMaxOnLanes = 256;
  // As admit_on_lane(), for a download: downloads have a share of their own
  // under that cap, so that clients that stop reading theirs leave room for
  // sends and token fetches. Null also when downloads fill their share.
  std::unique_ptr<Admission> admit_download_on_lane();
  static constexpr std::size_t kMaxDownloadsOnLanes = kMaxOnLanes * 3 / 4;

  // Runs `work` on a worker as the admitted call's next step, with its flag;
  // never refused, as the call already holds its place. With every worker
  // busy, it waits for one.
  void hand_over(std::unique_ptr<Admission> admission, Work work);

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
  // Under the lock; false when no worker can take it.
  bool enqueue(Job job);

  mutable std::mutex mutex_;
  std::condition_variable idle_;                              // running_ became empty
  std::condition_variable work_;                              // a job was queued, or the workers must end
  std::list<std::shared_ptr<outgoing::CancelFlag>> running_;  // accepted, running or waiting
  std::deque<Job> queue_;
  std::vector<std::thread> workers_;
  std::size_t waiting_workers_ = 0;
  std::size_t on_lanes_ = 0;            // of running_, the calls admitted on a lane
  std::size_t downloads_on_lanes_ = 0;  // of those, the downloads
  bool stopping_ = false;
  bool ending_ = false;
};

}  // namespace quillon::api
