#include "api/download_stream.hpp"

#include <utility>

#include "api/error.hpp"

namespace quillon::api {

namespace {

net::Response download_head(const std::string& content_type, const std::string& content_disposition) {
  net::Response head;
  head.status = 200;
  head.content_type = content_type;
  head.headers.emplace_back("Content-Disposition", content_disposition);
  // The saved file must be the target's bytes, never a cached or sniffed copy.
  head.headers.emplace_back("Cache-Control", "no-store");
  head.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return head;
}

}  // namespace

void DownloadStream::start(const std::string& content_type, const std::string& content_disposition) {
  start(download_head(content_type, content_disposition));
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

outgoing::PacedSink LaneDownload::sink() {
  auto self = shared_from_this();
  return {[self](const std::string& type, const std::string& disposition) { self->start(type, disposition); },
          [self](std::string_view bytes) { return self->offer(bytes); }};
}

void LaneDownload::start(const std::string& content_type, const std::string& content_disposition) {
  std::lock_guard lock(mutex_);
  exchange_->start_stream(download_head(content_type, content_disposition));
  started_ = true;
}

outgoing::PacedSink::Take LaneDownload::offer(std::string_view bytes) {
  using Take = outgoing::PacedSink::Take;
  std::lock_guard lock(mutex_);
  if (failed_ || exchange_->client_gone()) return Take::Stop;
  if (in_flight_ && pending_.size() >= DownloadStream::kChunkBytes) {
    paused_ = true;
    return Take::Later;
  }
  pending_.append(bytes);
  if (!in_flight_) send_pending();
  return Take::Taken;
}

// Under the guard, so the chunks go out in the order they were taken.
void LaneDownload::send_pending() {
  in_flight_ = true;
  exchange_->write_chunk(std::exchange(pending_, {}), [weak = weak_from_this()](bool written) {
    if (auto self = weak.lock()) self->on_written(written);
  });
}

void LaneDownload::on_written(bool written) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ = false;
    // The client cannot be written to: a paused transfer goes on only to stop.
    if (!written) failed_ = true;
    if (written && !pending_.empty()) send_pending();
    if (!paused_) return;
    paused_ = false;
  }
  // Let go of first: the lane offers the held bytes from within.
  lanes_.resume(ticket_);
}

void LaneDownload::end(const outgoing::Result<outgoing::Json>& outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome) {
      // Queued behind the chunk in flight, if any: the connection keeps their order.
      if (!pending_.empty()) exchange_->write_chunk(std::exchange(pending_, {}));
      exchange_->end_stream();
      return;
    }
    // After the head went out the only signal left is the dropped connection,
    // which dropping the unfinished stream gives.
    if (started_) return;
  }
  if (exchange_->client_gone()) return;
  const auto& error = outcome.error();
  const unsigned status = error.cancelled() ? 503 : static_cast<unsigned>(error.http_status);
  net::Response response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = error.cancelled() ? stopping().detail : error.detail;
  exchange_->respond(std::move(response));
}

}  // namespace quillon::api
