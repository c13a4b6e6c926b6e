// The blocking calls on the service's own engine: a SendLoop of the calling
// thread, watched with poll() until its one call ends. Each thread keeps its
// loop, and with it the idle connections of its multi handle.
#include <optional>

#include "errors.hpp"
#include "poll_watch.hpp"
#include "send_job.hpp"

namespace quillon::outgoing {

class BlockingLoop {
 public:
  // Null when the thread has no file descriptor or memory left for one.
  static std::unique_ptr<BlockingLoop> make() try {
    auto made = std::unique_ptr<BlockingLoop>(new BlockingLoop());
    if (!made->watch_.usable()) return nullptr;
    made->loop_ = std::make_unique<SendLoop>(made->watch_);
    return made;
  } catch (...) {
    return nullptr;
  }

  bool busy() const { return busy_; }

  Result<Json> run(std::unique_ptr<LoopJob> job, const CancelFlag& cancel) {
    busy_ = true;
    const struct Idle {
      bool& busy;
      ~Idle() { busy = false; }
    } idle{busy_};
    std::optional<Result<Json>> answer;
    SendLoop::FinishedList finished;
    auto id = loop_->start_job(
        std::move(job), cancel, [&answer](Result<Json> got) { answer = std::move(got); }, finished);
    if (!id) return std::unexpected(std::move(id.error()));
    answer_all(finished);
    // cancel() from another thread ends the wait at once.
    cancel.set_waker([this] { watch_.wake(); });
    while (!answer) {
      if (cancel.cancelled()) {
        // Out of the multi handle mid-transfer: the target sees the connection drop.
        (void)loop_->abandon(*id);
        answer = std::unexpected(cancelled_error());
        break;
      }
      // The flag is looked at between waits too, should a cancel miss the waker.
      if (auto failed = watch_.wait_once(*loop_, finished, kCancelPollMs); !failed.empty()) {
        (void)loop_->abandon(*id);
        answer = std::unexpected(target_failure("The request failed: " + failed + "."));
        break;
      }
      answer_all(finished);
    }
    cancel.clear_waker();
    return std::move(*answer);
  }

 private:
  BlockingLoop() = default;

  static void answer_all(SendLoop::FinishedList& finished) {
    for (auto& one : finished) one.done(std::move(one.answer));
    finished.clear();
  }

  PollWatch watch_;
  bool busy_ = false;
  // After the watch, so it goes first: its connections close while the watch still lives.
  std::unique_ptr<SendLoop> loop_;
};

Result<Json> run_to_completion(std::unique_ptr<LoopJob> job, const CancelFlag& cancel) {
  if (cancel.cancelled()) return std::unexpected(cancelled_error());
  thread_local std::unique_ptr<BlockingLoop> kept;
  if (!kept) kept = BlockingLoop::make();
  // A call made from within another's callbacks gets a loop of its own.
  std::unique_ptr<BlockingLoop> own;
  BlockingLoop* loop = kept.get();
  if (loop == nullptr || loop->busy()) {
    own = BlockingLoop::make();
    loop = own.get();
  }
  if (loop == nullptr) return std::unexpected(target_failure("Out of resources."));
  return loop->run(std::move(job), cancel);
}

}  // namespace quillon::outgoing
