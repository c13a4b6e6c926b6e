/*
 * Implements the SendLoop's LoopWatch with poll(). watch, set_timer and closing only record
 * sockets and a steady-clock deadline; wait_once builds a pollfd list from them, waits, then calls
 * the loop back for each ready socket and for a due timer. An eventfd sits first in every poll
 * set, so wake() from another thread cuts the wait short.
 */
#include "poll_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quillon::outgoing {

PollWatch::PollWatch() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollWatch::~PollWatch() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void PollWatch::wake() const { (void)eventfd_write(wake_fd_, 1); }

void PollWatch::watch(int fd, int events) {
  if (events == 0)
    sockets_.erase(fd);
  else
    sockets_[fd] = events;
}

void PollWatch::set_timer(long ms) {
  if (ms < 0)
    timer_.reset();
  else
    timer_ = Steady::now() + std::chrono::milliseconds(ms);
}

void PollWatch::closing(int fd) { sockets_.erase(fd); }

std::string PollWatch::wait_once(SendLoop& loop, SendLoop::FinishedList& finished, int most_ms) {
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
  for (auto [fd, events] : sockets_) {
    const short wanted = static_cast<short>(((events & kRead) ? POLLIN : 0) | ((events & kWrite) ? POLLOUT : 0));
    fds.push_back({fd, wanted, 0});
  }
  int wait_ms = most_ms;
  if (timer_) {
    // Rounded up so the wait never ends just before the deadline, and clamped to 0 once the
    // deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*timer_ - Steady::now()).count();
    wait_ms = static_cast<int>(std::clamp<long long>(left, 0, most_ms));
  }
  if (::poll(fds.data(), fds.size(), wait_ms) < 0) {
    // A signal interruption is not reported as a failure: an empty result lets the caller simply
    // wait again.
    if (errno == EINTR) return {};
    return std::strerror(errno);
  }
  if (fds[0].revents != 0) {
    // Drains the counter so the next poll() does not return at once.
    eventfd_t rung = 0;
    (void)eventfd_read(wake_fd_, &rung);
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    const pollfd& one = fds[i];
    if (one.revents == 0) continue;
    int events = 0;
    // On error or hang-up the loop is told the socket is ready for what it was watched for, or for
    // reading when it is no longer watched.
    if (one.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // libcurl learns what went wrong by reading or writing.
      const auto watched = sockets_.find(one.fd);
      events = watched != sockets_.end() ? watched->second : kRead;
    } else {
      if (one.revents & POLLIN) events |= kRead;
      if (one.revents & POLLOUT) events |= kWrite;
    }
    loop.on_socket(one.fd, events, finished);
  }
  if (timer_ && Steady::now() >= *timer_) {
    timer_.reset();  // before the loop sets the next one
    loop.on_timer(finished);
  }
  return {};
}

}  // namespace quillon::outgoing
