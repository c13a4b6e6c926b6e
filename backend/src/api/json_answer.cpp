#include "api/json_answer.hpp"

#include <utility>

namespace quillon::api {

JsonAnswer::JsonAnswer(std::shared_ptr<net::Exchange> exchange, std::shared_ptr<const outgoing::CancelFlag> cancel)
    : exchange_(exchange), stream_(std::move(exchange), std::move(cancel)) {}

bool JsonAnswer::flush() {
  if (failed_) return false;
  if (!stream_.started()) stream_.start(net::json_response(200, {}));
  failed_ = !stream_.push(text_);
  text_.clear();
  return !failed_;
}

bool JsonAnswer::flush_if_full() { return text_.size() < DownloadStream::kChunkBytes || flush(); }

bool JsonAnswer::long_text(std::string_view value) {
  return writer_.long_text(value, DownloadStream::kChunkBytes, [this] { return flush(); });
}

void JsonAnswer::finish() {
  if (!stream_.started()) return exchange_->respond(net::json_response(200, std::move(text_)));
  if (flush()) stream_.finish();
}

}  // namespace quillon::api
