/*
 * Writes a JSON answer through a JsonWriter into text_, which flush hands to the DownloadStream as
 * one chunk, starting the stream with a 200 JSON header on the first flush. Long texts, file
 * contents and Base64 are written a piece at a time, with flush_if_full after each, so text_ stays
 * near one chunk. finish sends text_ as one plain response when nothing was flushed, and otherwise
 * flushes the rest and ends the stream. After one failed push, failed_ makes every later flush
 * return false.
 */
#include "api/json_answer.hpp"

#include <cstring>
#include <utility>

#include "quillon/text.hpp"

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

namespace {

// Read from a file at a time: a few of them fill a chunk.
constexpr std::size_t kPieceBytes = 64 * 1024;
// Bytes encoded at a time, whole groups of three, so the pieces join as one text.
constexpr std::size_t kBase64Piece = 3 * 16 * 1024;

}  // namespace

// carried holds the start of a UTF-8 character cut off by a read: for a piece ending in two bytes
// of a three-byte character, those two move to the front and the next read lands after them.
bool JsonAnswer::file_text(const store::StoredFile& file) {
  writer_.begin_text();
  std::string piece(kPieceBytes, '\0');
  std::size_t carried = 0;  // the start of a character the next piece may complete
  std::uint64_t offset = 0;
  while (offset < file.size()) {
    const std::size_t got = file.read_at(offset, piece.data() + carried, piece.size() - carried);
    if (got == 0) break;
    offset += got;
    const std::string_view have(piece.data(), carried + got);
    // Only before the file's end is the tail held back; the last piece goes whole, so a broken
    // ending becomes U+FFFD.
    const std::size_t whole = offset < file.size() ? text::utf8_whole_prefix(have) : have.size();
    writer_.text_part(have.substr(0, whole));
    carried = have.size() - whole;
    std::memmove(piece.data(), piece.data() + whole, carried);
    if (!flush_if_full()) return false;
  }
  // Reached when a read returns nothing early: the held bytes go out as they are.
  if (carried > 0) writer_.text_part(std::string_view(piece.data(), carried));
  writer_.end_text();
  return true;
}

bool JsonAnswer::base64(std::string_view bytes) {
  writer_.begin_text();
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kBase64Piece);
    writer_.text_part(outgoing::base64_encode(piece));
    bytes.remove_prefix(piece.size());
    if (!flush_if_full()) return false;
  }
  writer_.end_text();
  return true;
}

bool JsonAnswer::file_base64(const store::StoredFile& file) {
  writer_.begin_text();
  std::string piece(kBase64Piece, '\0');
  // Each full piece is a multiple of three bytes, so the encoded pieces join without padding
  // between them.
  for (std::uint64_t offset = 0; offset < file.size();) {
    const std::size_t got = file.read_at(offset, piece.data(), piece.size());
    if (got == 0) break;
    offset += got;
    writer_.text_part(outgoing::base64_encode(std::string_view(piece.data(), got)));
    if (!flush_if_full()) return false;
    if (got < piece.size()) break;  // the file ended early: no padding inside the text
  }
  writer_.end_text();
  return true;
}

void JsonAnswer::finish() {
  // Nothing was flushed: the whole answer fits in one response with a length.
  if (!stream_.started()) return exchange_->respond(net::json_response(200, std::move(text_)));
  if (flush()) stream_.finish();
}

}  // namespace quillon::api
