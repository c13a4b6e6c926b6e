#include "api/send_lanes.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <poll.h>

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "api/error.hpp"

namespace quillon::api {

namespace asio = boost::asio;
using outgoing::LoopWatch;
using outgoing::SendLoop;

// Parked calls' tickets, apart from the loop's own.
constexpr std::uint64_t kParkedTicket = 1ull << 63;

// The context's loop. Its waits complete on the context's one thread, but
// abandon() comes from anywhere: every call into the loop holds `mutex_`.
// What finished is answered once the guard is let go.
class SendLanes::Lane final : public LoopWatch {
 public:
  explicit Lane(asio::io_context& context) : context_(context), timer_(context) {}

  ~Lane() override { close(); }

  // `begin(loop, finished)` starts the call on the loop.
  template <class Begin>
  outgoing::Result<std::uint64_t> start(Begin begin) {
    SendLoop::FinishedList finished;
    outgoing::Result<std::uint64_t> id;
    {
      std::lock_guard lock(mutex_);
      if (!loop_) return std::unexpected(stopping());
      id = begin(*loop_, finished);
      run_due(finished);
    }
    answer(finished);
    return id;
  }

  void resume(std::uint64_t id) {
    SendLoop::FinishedList finished;
    {
      std::lock_guard lock(mutex_);
      if (!loop_) return;
      loop_->resume(id, finished);
      run_due(finished);
    }
    answer(finished);
  }

  Parked park(std::function<void()> go) {
    std::lock_guard lock(mutex_);
    const std::uint64_t ticket = kParkedTicket | next_parked_++;
    parked_.emplace(ticket, std::move(go));
    return {ticket, [bell = bell_, ticket] { bell->ring(ticket); }};
  }

  void abandon(std::uint64_t id) {
    SendLoop::Done dropped;  // destroyed after the guard is let go
    std::function<void()> unparked;
    std::lock_guard lock(mutex_);
    if ((id & kParkedTicket) != 0) {
      if (auto it = parked_.find(id); it != parked_.end()) {
        unparked = std::move(it->second);
        parked_.erase(it);
      }
      return;
    }
    if (!loop_) return;
    dropped = loop_->abandon(id);
    SendLoop::FinishedList finished;
    run_due(finished);
    // Another send that ended meanwhile is answered, not lost.
    if (!finished.empty())
      asio::post(context_, [list = std::make_shared<SendLoop::FinishedList>(std::move(finished))] { answer(*list); });
  }

  // Drops what still runs or waits; the lane answers nothing more.
  void close() {
    bell_->silence();
    std::unordered_map<std::uint64_t, std::function<void()>> unparked;
    std::lock_guard lock(mutex_);
    unparked.swap(parked_);
    loop_.reset();
    timer_.cancel();
    for (auto& [fd, watched] : sockets_) watched->descriptor.release();
    sockets_.clear();
  }

  void watch(int fd, int events) override {
    auto it = sockets_.find(fd);
    if (events == 0) {
      if (it == sockets_.end()) return;
      // A connection's socket stays known to Asio between its calls; any
      // other is let go of, as libcurl closes it itself.
      if (it->second->kept) {
        it->second->events = 0;
        return;
      }
      it->second->descriptor.release();
      sockets_.erase(it);
      return;
    }
    if (it == sockets_.end()) {
      it = sockets_.emplace(fd, std::make_shared<Watched>(context_, fd)).first;
    }
    it->second->events = events;
    arm(it->second);
  }

  void opened(int fd) override {
    auto& watched = sockets_[fd];
    // A number libcurl closed without telling (not a connection's) is reused.
    if (watched) watched->descriptor.release();
    watched = std::make_shared<Watched>(context_, fd);
    watched->kept = true;
  }

  void closing(int fd) override {
    auto it = sockets_.find(fd);
    if (it == sockets_.end()) return;
    it->second->descriptor.release();
    sockets_.erase(it);
  }

  // libcurl moves its timer on nearly every call: the Asio timer is moved only
  // to an earlier time, as a call that finds nothing due is cheap. "At once"
  // is served before the lane lets go (due_now_), without the timer.
  void set_timer(long ms) override {
    if (ms < 0) return;
    if (ms == 0) {
      due_now_ = true;
      return;
    }
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (timer_armed_ && timer_.expiry() <= at) return;
    timer_armed_ = true;
    timer_.expires_at(at);
    timer_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;  // moved: another wait stands for it
      SendLoop::FinishedList finished;
      {
        std::lock_guard lock(mutex_);
        timer_armed_ = false;
        if (!loop_) return;
        loop_->on_timer(finished);
        run_due(finished);
      }
      answer(finished);
    });
  }

 private:
  struct Watched {
    Watched(asio::io_context& context, int fd) : descriptor(context, fd) {}
    asio::posix::stream_descriptor descriptor;
    int events = 0;
    bool kept = false;                 // a connection's: let go of when libcurl closes it
    bool waiting[2] = {false, false};  // for kRead, kWrite
  };

  // Asio watches edges: a socket already ready (libcurl left bytes unread,
  // or room to write) would wait for an edge that never comes, so it is
  // served again through the queue instead.
  void arm(const std::shared_ptr<Watched>& watched) {
    for (int event : {LoopWatch::kRead, LoopWatch::kWrite}) {
      const int slot = event == LoopWatch::kRead ? 0 : 1;
      if ((watched->events & event) == 0 || watched->waiting[slot]) continue;
      watched->waiting[slot] = true;
      auto handler = [this, watched, event](const boost::system::error_code& ec) { on_ready(watched, event, ec); };
      if (ready_now(watched->descriptor.native_handle(), event)) {
        asio::post(context_, [handler = std::move(handler)] { handler({}); });
        continue;
      }
      const auto kind = event == LoopWatch::kRead ? asio::posix::stream_descriptor::wait_read
                                                  : asio::posix::stream_descriptor::wait_write;
      watched->descriptor.async_wait(kind, std::move(handler));
    }
  }

  static bool ready_now(int fd, int event) {
    pollfd probe{fd, static_cast<short>(event == LoopWatch::kRead ? POLLIN : POLLOUT), 0};
    return ::poll(&probe, 1, 0) > 0;
  }

  void on_ready(const std::shared_ptr<Watched>& watched, int event, const boost::system::error_code& ec) {
    SendLoop::FinishedList finished;
    {
      std::lock_guard lock(mutex_);
      watched->waiting[event == LoopWatch::kRead ? 0 : 1] = false;
      if (ec || !loop_) return;
      const int fd = watched->descriptor.native_handle();
      auto it = sockets_.find(fd);
      // Released since, or the number now names another socket.
      if (it == sockets_.end() || it->second != watched || (watched->events & event) == 0) return;
      loop_->on_socket(fd, event, finished);
      run_due(finished);
      // Still wanted: libcurl says so only when what it waits for changes.
      it = sockets_.find(fd);
      if (it != sockets_.end() && it->second == watched) arm(watched);
    }
    answer(finished);
  }

  // Rings for parked calls; silenced when the lane ends, so a bell rung later
  // (the history writer's, say) reaches nothing.
  class Bell {
   public:
    explicit Bell(Lane* lane) : lane_(lane) {}
    void ring(std::uint64_t ticket) {
      std::lock_guard lock(mutex_);
      if (lane_) asio::post(lane_->context_, [lane = lane_, ticket] { lane->unpark(ticket); });
    }
    void silence() {
      std::lock_guard lock(mutex_);
      lane_ = nullptr;
    }

   private:
    std::mutex mutex_;
    Lane* lane_;
  };

  void unpark(std::uint64_t ticket) {
    std::function<void()> go;
    {
      std::lock_guard lock(mutex_);
      auto it = parked_.find(ticket);
      if (it == parked_.end()) return;
      go = std::move(it->second);
      parked_.erase(it);
    }
    go();
  }

  // What libcurl asked to run at once, under the guard.
  void run_due(SendLoop::FinishedList& finished) {
    for (int round = 0; due_now_ && loop_ && round < 16; ++round) {
      due_now_ = false;
      loop_->on_timer(finished);
    }
    if (due_now_) {
      due_now_ = false;
      set_timer(1);
    }
  }

  static void answer(SendLoop::FinishedList& finished) {
    for (auto& one : finished) one.done(std::move(one.answer));
  }

  asio::io_context& context_;
  std::mutex mutex_;
  asio::steady_timer timer_;
  bool timer_armed_ = false;
  bool due_now_ = false;
  std::unordered_map<int, std::shared_ptr<Watched>> sockets_;
  std::shared_ptr<Bell> bell_ = std::make_shared<Bell>(this);
  std::unordered_map<std::uint64_t, std::function<void()>> parked_;
  std::uint64_t next_parked_ = 1;
  // Last, so it goes first: its handles tell the watch above what to let go.
  std::unique_ptr<SendLoop> loop_ = std::make_unique<SendLoop>(*this);
};

asio::execution_context::id SendLanes::id;

// Lanes joined as neighbours for beside(), while their contexts have not shut down.
struct SendLanes::Group {
  std::mutex mutex;
  std::vector<SendLanes*> lanes;
  std::size_t turn = 0;
};

SendLanes::SendLanes(asio::execution_context& context)
    : asio::execution_context::service(context), context_(static_cast<asio::io_context&>(context)) {
  auto& io = context_;
  // The services the lane's timer and sockets use, registered before this
  // one, so they are shut down and destroyed after it.
  asio::steady_timer timer(io);
  asio::posix::stream_descriptor descriptor(io);
  lane_ = std::make_unique<Lane>(io);
}

SendLanes::~SendLanes() { leave_group(); }

void SendLanes::join(SendLanes& other) {
  if (&other == this || group_) return;
  if (!other.group_) {
    other.group_ = std::make_shared<Group>();
    other.group_->lanes.push_back(&other);
  }
  group_ = other.group_;
  std::lock_guard lock(group_->mutex);
  group_->lanes.push_back(this);
}

void SendLanes::leave_group() {
  if (!group_) return;
  std::lock_guard lock(group_->mutex);
  std::erase(group_->lanes, this);
}

SendLanes& SendLanes::of(asio::io_context& context) {
  return asio::use_service<SendLanes>(static_cast<asio::execution_context&>(context));
}

SendLanes& SendLanes::beside(asio::io_context& context) {
  auto& own = of(context);
  if (!own.group_) return own;
  auto& group = *own.group_;
  std::lock_guard lock(group.mutex);
  for (std::size_t tried = 0; tried < group.lanes.size(); ++tried) {
    SendLanes* next = group.lanes[group.turn++ % group.lanes.size()];
    if (next != &own) return *next;
  }
  return own;
}

outgoing::Result<SendLanes::Ticket> SendLanes::start(const outgoing::Json& request,
                                                     const outgoing::SendOptions& options, outgoing::BudgetShare& share,
                                                     const outgoing::CancelFlag& cancel, SendLoop::Done done) {
  return lane_->start([&](SendLoop& loop, SendLoop::FinishedList& finished) {
    return loop.start(request, options, share, cancel, std::move(done), finished);
  });
}

outgoing::Result<SendLanes::Ticket> SendLanes::start_download(const outgoing::Json& request,
                                                              const outgoing::SendOptions& options,
                                                              outgoing::PacedSink sink,
                                                              const outgoing::CancelFlag& cancel, SendLoop::Done done) {
  return lane_->start([&](SendLoop& loop, SendLoop::FinishedList& finished) {
    return loop.start_download(request, options, std::move(sink), cancel, std::move(done), finished);
  });
}

outgoing::Result<SendLanes::Ticket> SendLanes::start_token(const outgoing::Json& request,
                                                           const outgoing::SendOptions& options,
                                                           const outgoing::CancelFlag& cancel, SendLoop::Done done) {
  return lane_->start([&](SendLoop& loop, SendLoop::FinishedList& finished) {
    return loop.start_token(request, options, cancel, std::move(done), finished);
  });
}

// On the lane's own thread, which then goes on receiving: not on the caller's.
void SendLanes::resume(Ticket ticket) {
  asio::post(context_, [lane = lane_.get(), ticket] { lane->resume(ticket); });
}

SendLanes::Parked SendLanes::park(std::function<void()> go) { return lane_->park(std::move(go)); }

void SendLanes::abandon(Ticket ticket) { lane_->abandon(ticket); }

// Before the reactor goes: the lane lets go of its sockets and drops what runs.
void SendLanes::shutdown() {
  leave_group();
  lane_->close();
}

}  // namespace quillon::api
