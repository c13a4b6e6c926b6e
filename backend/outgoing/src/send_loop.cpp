// SendLoop: the sends of one event loop on one multi handle, driven by
// curl_multi_socket_action as the loop reports their sockets and timer.
#include "quillon/send_loop.hpp"

#include <curl/curl.h>

#include <chrono>
#include <unordered_map>

#include "client.hpp"
#include "send_job.hpp"

namespace quillon::outgoing {
namespace {

using Steady = std::chrono::steady_clock;

// Easy handles kept for later sends; their connections live in the multi handle.
constexpr std::size_t kSpareHandles = 16;

struct Running {
  std::uint64_t id = 0;
  std::unique_ptr<SendJob> job;
  std::unique_ptr<EasyExchange> exchange;
  SendLoop::Done done;
  Steady::time_point start;
};

}  // namespace

struct SendLoop::Impl {
  explicit Impl(LoopWatch& w) : watch(w), multi(curl_multi_init()) {
    if (multi == nullptr) throw std::bad_alloc();
    configure_multi(multi);
    // One send per connection, as on a thread of its own: sends at once to one
    // HTTP/2 target are not multiplexed, so dropping one drops its connection.
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, on_socket_change);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, on_timer_change);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  ~Impl() {
    for (auto& [handle, running] : running_by_handle) {
      curl_multi_remove_handle(multi, handle);
      curl_easy_cleanup(handle);
    }
    running_by_handle.clear();
    for (CURL* handle : spare) curl_easy_cleanup(handle);
    curl_multi_cleanup(multi);
  }

  static int on_socket_change(CURL*, curl_socket_t fd, int what, void* user, void*) {
    int events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= LoopWatch::kRead;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= LoopWatch::kWrite;
    static_cast<Impl*>(user)->watch.watch(fd, events);
    return 0;
  }

  static int on_timer_change(CURLM*, long ms, void* user) {
    static_cast<Impl*>(user)->watch.set_timer(ms);
    return 0;
  }

  CURL* take_handle() {
    if (spare.empty()) return curl_easy_init();
    CURL* handle = spare.back();
    spare.pop_back();
    return handle;
  }

  // Out of the multi handle: mid-transfer this closes its connection.
  void give_back(CURL* handle) {
    curl_multi_remove_handle(multi, handle);
    if (spare.size() < kSpareHandles) {
      curl_easy_reset(handle);
      spare.push_back(handle);
    } else {
      curl_easy_cleanup(handle);
    }
  }

  void collect(FinishedList& finished) {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* handle = msg->easy_handle;
      const CURLcode code = msg->data.result;
      auto it = running_by_handle.find(handle);
      if (it == running_by_handle.end()) continue;
      Running running = std::move(it->second);
      running_by_handle.erase(it);
      id_to_handle.erase(running.id);
      const auto duration_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - running.start).count();
      // Read before the handle is reset for another send.
      auto outcome = running.exchange->outcome(code, true, duration_ms);
      give_back(handle);
      finished.push_back(SendLoop::Finished{std::move(running.done), running.job->finish(outcome)});
    }
  }

  void act(curl_socket_t fd, int mask, FinishedList& finished) {
    int still_running = 0;
    curl_multi_socket_action(multi, fd, mask, &still_running);
    collect(finished);
  }

  LoopWatch& watch;
  CURLM* multi;
  std::vector<CURL*> spare;
  std::unordered_map<CURL*, Running> running_by_handle;
  std::unordered_map<std::uint64_t, CURL*> id_to_handle;
  std::uint64_t next_id = 1;
};

SendLoop::SendLoop(LoopWatch& watch) : impl_(std::make_unique<Impl>(watch)) { ensure_curl_global_init(); }

SendLoop::~SendLoop() = default;

Result<std::uint64_t> SendLoop::start(const Json& proxy_send_request, const SendOptions& options, BudgetShare& share,
                                      const CancelFlag& cancel, Done done, FinishedList& finished) {
  auto job = SendJob::prepare(proxy_send_request, options, share);
  if (!job) return std::unexpected(std::move(job.error()));
  CURL* handle = impl_->take_handle();
  if (handle == nullptr) return std::unexpected(Error{500, "", "Out of resources.", true});
  Running running;
  running.id = impl_->next_id++;
  running.job = std::move(*job);
  try {
    running.exchange = std::make_unique<EasyExchange>(handle, running.job->setup(), running.job->receiver(), cancel);
  } catch (...) {
    curl_easy_cleanup(handle);
    throw;
  }
  running.done = std::move(done);
  running.start = Steady::now();
  const std::uint64_t id = running.id;
  impl_->running_by_handle.emplace(handle, std::move(running));
  impl_->id_to_handle.emplace(id, handle);
  curl_multi_add_handle(impl_->multi, handle);
  // Begins the connection now rather than on the first timer.
  impl_->act(CURL_SOCKET_TIMEOUT, 0, finished);
  return id;
}

SendLoop::Done SendLoop::abandon(std::uint64_t id) {
  auto found = impl_->id_to_handle.find(id);
  if (found == impl_->id_to_handle.end()) return nullptr;
  CURL* handle = found->second;
  impl_->id_to_handle.erase(found);
  auto it = impl_->running_by_handle.find(handle);
  Running running = std::move(it->second);
  impl_->running_by_handle.erase(it);
  impl_->give_back(handle);
  return std::move(running.done);
}

void SendLoop::on_socket(int fd, int events, FinishedList& finished) {
  int mask = 0;
  if (events & LoopWatch::kRead) mask |= CURL_CSELECT_IN;
  if (events & LoopWatch::kWrite) mask |= CURL_CSELECT_OUT;
  impl_->act(fd, mask, finished);
}

void SendLoop::on_timer(FinishedList& finished) { impl_->act(CURL_SOCKET_TIMEOUT, 0, finished); }

std::size_t SendLoop::running() const { return impl_->running_by_handle.size(); }

}  // namespace quillon::outgoing
