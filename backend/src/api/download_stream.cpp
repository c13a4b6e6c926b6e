#include "api/download_stream.hpp"

#include <utility>

namespace quillon::api {

void DownloadStream::start(const std::string& content_type, const std::string& content_disposition) {
  net::Response head;
  head.status = 200;
  head.content_type = content_type;
  head.headers.emplace_back("Content-Disposition", content_disposition);
  // The saved file must be the target's bytes, never a cached or sniffed copy.
  head.headers.emplace_back("Cache-Control", "no-store");
  head.headers.emplace_back("X-Content-Type-Options", "nosniff");
  start(std::move(head));
}

void DownloadStream::start(net::Response head) {
  exchange_->start_stream(std::move(head));
  started_ = true;
}

bool DownloadStream::wait_idle() {
  std::unique_lock lock(state_->mutex);
  // Polled as well: a cancel at shutdown sets the flag without waking anyone,
  // and a stopped transport never settles the write.
  while (state_->in_flight && !state_->woken && !cancel_->cancelled()) {
    state_->changed.wait_for(lock, std::chrono::milliseconds(outgoing::kCancelPollMs));
  }
  return !state_->failed && !state_->in_flight;
}

void DownloadStream::send_pending() {
  {
    std::lock_guard lock(state_->mutex);
    state_->in_flight = true;
  }
  std::string chunk = std::exchange(pending_, {});
  exchange_->write_chunk(std::move(chunk), [state = state_](bool written) {
    std::lock_guard lock(state->mutex);
    state->in_flight = false;
    if (!written) state->failed = true;
    state->changed.notify_all();
  });
}

bool DownloadStream::push(std::string_view bytes) {
  if (exchange_->client_gone()) return false;
  pending_.append(bytes);
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->failed || state_->woken) return false;
    busy = state_->in_flight;
  }
  if (busy && pending_.size() < kChunkBytes) return true;
  if (busy && !wait_idle()) return false;
  send_pending();
  return true;
}

bool DownloadStream::finish() {
  if (!wait_idle()) return false;
  if (!pending_.empty()) {
    send_pending();
    if (!wait_idle()) return false;
  }
  exchange_->end_stream();
  return true;
}

void DownloadStream::wake() {
  std::lock_guard lock(state_->mutex);
  state_->woken = true;
  state_->changed.notify_all();
}

}  // namespace quillon::api
