// The small shared pieces of the public interface: errors, cancellation,
// the system clock and the nonce source.
#include <openssl/rand.h>

#include "crypto.hpp"
#include "quillon/outgoing.hpp"

namespace quillon::outgoing {

// The flag is stored before the waker runs, so a loop woken by it already sees the cancellation.
// The waker is called under the same mutex that set_waker and clear_waker take, so it cannot be
// replaced or cleared while it runs.
void CancelFlag::cancel() {
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mutex_);
  if (waker_) waker_();
}

void CancelFlag::set_waker(std::function<void()> waker) const {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void CancelFlag::clear_waker() const {
  std::lock_guard lock(mutex_);
  waker_ = nullptr;
}

std::uint64_t AnswerBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

// A caller whose `held` equals the whole of `used_` is the only holder, and it may grow past the
// limit, so one large answer alone is never refused. Any other caller must fit within the limit.
// Example: limit 8 MiB, used 8 MiB all held by this caller: take(8 MiB, 1 MiB) succeeds and used
// becomes 9 MiB.
bool AnswerBudget::take(std::uint64_t held, std::uint64_t more) {
  std::lock_guard lock(mutex_);
  const bool alone = used_ == held;
  if (!alone && used_ + more > limit_) return false;
  used_ += more;
  return true;
}

void AnswerBudget::give(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  used_ -= bytes;
}

// In whole steps, so a growing body asks seldom.
std::uint64_t BudgetShare::in_steps(std::uint64_t bytes) {
  // Rounds up to a multiple of 1 MiB: 1 byte gives 1048576, 1048576 stays as it is, and 0 stays 0.
  constexpr std::uint64_t kStep = 1 << 20;
  return (bytes + kStep - 1) / kStep * kStep;
}

// Without a budget the share only records the size. With one, it asks for the rounded size minus
// what it already holds. Example: held 1 MiB and bytes 1.5 MiB takes 1 MiB more and then holds 2
// MiB.
bool BudgetShare::cover(std::uint64_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_) {
    held_ = bytes;
    return true;
  }
  const std::uint64_t wanted = in_steps(bytes);
  if (!budget_->take(held_, wanted - held_)) return false;
  held_ = wanted;
  return true;
}

// Only ever shrinks. With a budget it keeps whole steps and gives the rest back.
void BudgetShare::reduce_to(std::uint64_t bytes) {
  const std::uint64_t kept = budget_ ? in_steps(bytes) : bytes;
  if (kept >= held_) return;
  if (budget_) budget_->give(held_ - kept);
  held_ = kept;
}

void BudgetShare::release() {
  if (budget_ && held_ > 0) budget_->give(held_);
  held_ = 0;
}

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

class RandomNonces final : public NonceSource {
 public:
  std::string nonce(std::size_t length) override {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
      // Each pass draws `length` fresh bytes and repeats until enough of them survive the
      // rejection below.
      for (unsigned char b : random_bytes(length)) {
        // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
        if (b < 248 && out.size() < length) out += kAlphabet[b % 62];
      }
    }
    return out;
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

NonceSource& random_nonces() {
  static RandomNonces nonces;
  return nonces;
}

}  // namespace quillon::outgoing
