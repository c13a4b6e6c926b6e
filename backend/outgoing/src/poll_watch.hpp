// A LoopWatch that waits with poll() for what a SendLoop asks: its sockets,
// its timer, and a wake-up that any thread may ring.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "quillon/send_loop.hpp"

namespace quillon::outgoing {

class PollWatch : public LoopWatch {
 public:
  PollWatch();
  ~PollWatch() override;
  PollWatch(const PollWatch&) = delete;
  PollWatch& operator=(const PollWatch&) = delete;

  // False when the system gave no descriptor for the wake-up.
  bool usable() const { return wake_fd_ >= 0; }
  // From any thread: the wait under way returns at once.
  void wake() const;

  void watch(int fd, int events) override;
  void set_timer(long ms) override;
  void closing(int fd) override;

  // Waits at most `most_ms`, less when the timer is due sooner, and hands what
  // is ready to `loop`. Not empty: poll() itself failed, and this is why.
  std::string wait_once(SendLoop& loop, SendLoop::FinishedList& finished, int most_ms);

 private:
  using Steady = std::chrono::steady_clock;

  int wake_fd_;
  std::map<int, int> sockets_;
  std::optional<Steady::time_point> timer_;
};

}  // namespace quillon::outgoing
