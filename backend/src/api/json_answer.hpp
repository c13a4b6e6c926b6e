// A JSON answer written as it is made. An answer that stays under a chunk goes
// out whole; one that grows past it goes out in chunks as they fill, at the
// pace the client reads, so the text of a large answer is never held whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/download_stream.hpp"
#include "api/json_writer.hpp"
#include "net/exchange.hpp"
#include "quillon/outgoing.hpp"
#include "store/records.hpp"

namespace quillon::api {

class JsonAnswer {
 public:
  // Blocks while the client catches up: run it off the I/O threads. `cancel`
  // stops the waiting (set it when the client goes away or the service stops).
  JsonAnswer(std::shared_ptr<net::Exchange> exchange, std::shared_ptr<const outgoing::CancelFlag> cancel);

  JsonWriter& out() { return writer_; }
  // A text that may be long, written in slices.
  bool long_text(std::string_view value);
  // A file's bytes as a text (each invalid byte as U+FFFD), read a piece at a time.
  bool file_text(const store::StoredFile& file);
  // Bytes as Base64, from memory or from their file, a piece at a time.
  bool base64(std::string_view bytes);
  bool file_base64(const store::StoredFile& file);
  // Sends what was written once it fills a chunk; false once the client cannot be written to.
  bool flush_if_full();
  // The end of the answer (or all of it, when it stayed small).
  void finish();

 private:
  bool flush();

  std::shared_ptr<net::Exchange> exchange_;
  DownloadStream stream_;
  std::string text_;
  JsonWriter writer_{text_};
  bool failed_ = false;
};

}  // namespace quillon::api
