// SendLoop: the calls of one event loop on one multi handle, driven by
// curl_multi_socket_action as the loop reports their sockets and timer.
#include "quillon/send_loop.hpp"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "client.hpp"
#include "errors.hpp"
#include "quillon/curl_handles.hpp"
#include "send_job.hpp"

namespace quillon::outgoing {
namespace {

using Steady = std::chrono::steady_clock;

// Easy handles kept for later sends; their connections live in the multi handle.
constexpr std::size_t kSpareHandles = 16;

struct Running {
  std::uint64_t id = 0;
  std::unique_ptr<LoopJob> job;
  std::unique_ptr<EasyExchange> exchange;
  SendLoop::Done done;
  Steady::time_point start;
  // Last, so it goes first: before the lists and buffers it points into.
  Easy handle;
};

void set_multi_option(CURLM* multi, CURLMoption option, auto value) {
  if (curl_multi_setopt(multi, option, value) != CURLM_OK) throw std::runtime_error("curl_multi_setopt failed");
}

std::string describe(CURLMcode code) { return curl_multi_strerror(code); }

// Tells the watch of each connection's socket as libcurl opens and closes it.
// Apart from the loop, as libcurl closes the last connections while the multi
// handle goes.
struct SocketNotes {
  LoopWatch& watch;

  static curl_socket_t open(void* user, curlsocktype purpose, curl_sockaddr* address) {
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD && purpose == CURLSOCKTYPE_IPCXN) static_cast<SocketNotes*>(user)->watch.opened(fd);
    return fd;
  }
  static int close(void* user, curl_socket_t fd) {
    static_cast<SocketNotes*>(user)->watch.closing(fd);
    return ::close(fd);
  }
};

}  // namespace

struct SendLoop::Impl {
  explicit Impl(LoopWatch& w) : watch(w), notes{w}, multi(curl_multi_init()) {
    if (!multi) throw std::bad_alloc();
    if (configure_multi(multi.get()) != CURLM_OK) throw std::runtime_error("curl_multi_setopt failed");
    // One send per connection, as on a thread of its own: sends at once to one
    // HTTP/2 target are not multiplexed, so dropping one drops its connection.
    set_multi_option(multi.get(), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
    set_multi_option(multi.get(), CURLMOPT_SOCKETFUNCTION, on_socket_change);
    set_multi_option(multi.get(), CURLMOPT_SOCKETDATA, this);
    set_multi_option(multi.get(), CURLMOPT_TIMERFUNCTION, on_timer_change);
    set_multi_option(multi.get(), CURLMOPT_TIMERDATA, this);
  }

  ~Impl() {
    // Out of the multi handle before either goes; a handle that will not come
    // out is taken out by its own clean-up.
    for (auto& [handle, running] : running_by_handle) (void)curl_multi_remove_handle(multi.get(), handle);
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

  Easy take_handle() {
    if (spare.empty()) return Easy(curl_easy_init());
    Easy handle = std::move(spare.back());
    spare.pop_back();
    return handle;
  }

  // A handle no multi handle holds, ready for another send.
  void keep(Easy handle) {
    if (spare.size() >= kSpareHandles) return;
    curl_easy_reset(handle.get());
    spare.push_back(std::move(handle));
  }

  // Out of the multi handle: mid-transfer this closes its connection. One
  // libcurl would not take out is not used again.
  void give_back(Easy handle) {
    if (curl_multi_remove_handle(multi.get(), handle.get()) == CURLM_OK) keep(std::move(handle));
  }

  Running take_running(CURL* handle) {
    auto it = running_by_handle.find(handle);
    Running running = std::move(it->second);
    running_by_handle.erase(it);
    id_to_handle.erase(running.id);
    return running;
  }

  void collect(FinishedList& finished) {
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* handle = msg->easy_handle;
      const CURLcode code = msg->data.result;
      if (!running_by_handle.contains(handle)) continue;
      finish(handle, code, finished);
    }
  }

  // Ends one transfer with what libcurl and its callbacks saw.
  void finish(CURL* handle, CURLcode code, FinishedList& finished) {
    Running running = take_running(handle);
    const auto duration_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - running.start).count();
    // Read before the handle is reset for another send.
    auto outcome = running.exchange->outcome(code, duration_ms);
    give_back(std::move(running.handle));
    finished.push_back(SendLoop::Finished{std::move(running.done), running.job->finish(outcome)});
  }

  // The multi handle failed as a whole: no send on it can be trusted to end,
  // so each ends now with the failure.
  void end_all(CURLMcode code, FinishedList& finished) {
    const TransferFailure failure{TransferFailure::Kind::Other, "The request failed: " + describe(code) + "."};
    while (!running_by_handle.empty()) {
      Running running = take_running(running_by_handle.begin()->first);
      give_back(std::move(running.handle));
      finished.push_back(SendLoop::Finished{std::move(running.done), running.job->finish(std::unexpected(failure))});
    }
  }

  void act(curl_socket_t fd, int mask, FinishedList& finished) {
    int still_running = 0;
    const CURLMcode code = curl_multi_socket_action(multi.get(), fd, mask, &still_running);
    collect(finished);
    // A socket closed since it was reported is nothing to act on.
    if (code != CURLM_OK && code != CURLM_BAD_SOCKET) end_all(code, finished);
  }

  // A paused transfer goes on: libcurl may hand it the bytes it holds at once.
  // One that fails there ends with what its callbacks saw.
  void unpause(CURL* handle, FinishedList& finished) {
    if (const CURLcode code = curl_easy_pause(handle, CURLPAUSE_CONT); code != CURLE_OK) finish(handle, code, finished);
    act(CURL_SOCKET_TIMEOUT, 0, finished);
  }

  LoopWatch& watch;
  SocketNotes notes;  // before the multi handle, so it outlives its connections
  Multi multi;
  std::vector<Easy> spare;
  std::unordered_map<CURL*, Running> running_by_handle;
  std::unordered_map<std::uint64_t, CURL*> id_to_handle;
  std::uint64_t next_id = 1;
};

SendLoop::SendLoop(LoopWatch& watch) {
  ensure_curl_global_init();
  impl_ = std::make_unique<Impl>(watch);
}

SendLoop::~SendLoop() = default;

Result<std::uint64_t> SendLoop::start(const Json& proxy_send_request, const SendOptions& options, BudgetShare& share,
                                      const CancelFlag& cancel, Done done, FinishedList& finished) {
  auto job = SendJob::prepare(proxy_send_request, options, share);
  if (!job) return std::unexpected(std::move(job.error()));
  return start_job(std::move(*job), cancel, std::move(done), finished);
}

Result<std::uint64_t> SendLoop::start_download(const Json& download_request, const SendOptions& options, PacedSink sink,
                                               const CancelFlag& cancel, Done done, FinishedList& finished) {
  auto job = download_job(download_request, options, std::move(sink));
  if (!job) return std::unexpected(std::move(job.error()));
  return start_job(std::move(*job), cancel, std::move(done), finished);
}

Result<std::uint64_t> SendLoop::start_token(const Json& oauth2_token_request, const SendOptions& options,
                                            const CancelFlag& cancel, Done done, FinishedList& finished) {
  auto job = token_job(oauth2_token_request, options);
  if (!job) return std::unexpected(std::move(job.error()));
  return start_job(std::move(*job), cancel, std::move(done), finished);
}

Result<std::uint64_t> SendLoop::start_job(std::unique_ptr<LoopJob> job, const CancelFlag& cancel, Done done,
                                          FinishedList& finished) {
  Running running;
  running.handle = impl_->take_handle();
  if (!running.handle) return std::unexpected(not_started("Out of resources."));
  CURL* handle = running.handle.get();
  running.id = impl_->next_id++;
  running.job = std::move(job);
  running.exchange = std::make_unique<EasyExchange>(handle, running.job->setup(), running.job->receiver(), cancel);
  if (curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, SocketNotes::open) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &impl_->notes) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, SocketNotes::close) != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &impl_->notes) != CURLE_OK) {
    running.exchange.reset();
    impl_->keep(std::move(running.handle));
    return std::unexpected(not_started("The request could not be started."));
  }
  running.done = std::move(done);
  running.start = Steady::now();
  const std::uint64_t id = running.id;
  impl_->running_by_handle.emplace(handle, std::move(running));
  impl_->id_to_handle.emplace(id, handle);
  if (const CURLMcode code = curl_multi_add_handle(impl_->multi.get(), handle); code != CURLM_OK) {
    // Never in the multi handle: nothing of it went out, and nothing will answer it.
    impl_->keep(std::move(impl_->take_running(handle).handle));
    return std::unexpected(not_started("The request could not be started: " + describe(code) + "."));
  }
  // Begins the connection now rather than on the first timer.
  impl_->act(CURL_SOCKET_TIMEOUT, 0, finished);
  return id;
}

void SendLoop::resume(std::uint64_t id, FinishedList& finished) {
  auto found = impl_->id_to_handle.find(id);
  if (found == impl_->id_to_handle.end()) return;
  impl_->unpause(found->second, finished);
}

SendLoop::Done SendLoop::abandon(std::uint64_t id) {
  auto found = impl_->id_to_handle.find(id);
  if (found == impl_->id_to_handle.end()) return nullptr;
  Running running = impl_->take_running(found->second);
  impl_->give_back(std::move(running.handle));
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
