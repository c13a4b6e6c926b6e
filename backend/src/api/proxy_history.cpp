#include "api/proxy_history.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "api/json_writer.hpp"
#include "net/message.hpp"
#include "quillon/text.hpp"

namespace quillon::api {

namespace {

using outgoing::Json;

std::string text_of(const Json& object, const char* name, std::string fallback = {}) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string object_text(const Json& object, const char* name, const char* fallback) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_object()) return fallback;
  std::string text;
  JsonWriter(text).value(*it);
  return text;
}

std::int64_t number_of(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

// A text member moved out of `object`; none when there is none.
std::optional<std::string> take_member(Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text = std::move(it->get_ref<std::string&>());
  *it = nullptr;
  return text;
}

std::string take_text(Json& object, const char* name) { return take_member(object, name).value_or(std::string()); }

store::HistoryEntry request_part(Json& request) {
  store::HistoryEntry e;
  if (auto id = text_of(request, "requestId"); !id.empty()) e.request_id = id;
  e.method = text_of(request, "method", "GET");
  e.url = text_of(request, "url");
  e.request_headers_json = object_text(request, "headers", "{}");
  e.request_auth_json = object_text(request, "auth", store::kNoAuthJson);
  e.request_body_type = text_of(request, "bodyType", "none");
  e.request_body = take_text(request, "body");
  if (auto name = text_of(request, "fileName"); !name.empty() && e.request_body_type == "binary") {
    e.request_file_name = std::move(name);
  }
  return e;
}

constexpr double kBytesPerMb = 1024.0 * 1024.0;
constexpr double kDefaultDisplayMb = 30;

// The display limit the send was made with, in bytes; a body under a
// response-size limit may exceed it, and the history keeps no more.
std::size_t shown_limit(const Json& request) {
  double megabytes = kDefaultDisplayMb;
  if (auto it = request.find("maxDisplaySizeMb"); it != request.end() && it->is_number()) {
    megabytes = std::max(it->get<double>(), 0.0);
  }
  return static_cast<std::size_t>(std::min(std::floor(megabytes * kBytesPerMb), 9.0e18));
}

// Cuts `body` to `limit` bytes without splitting a character; true when it cut.
bool cut_to(std::string& body, std::size_t limit) {
  if (body.size() <= limit) return false;
  body.resize(text::utf8_prefix_length(body, limit));
  return true;
}

}  // namespace

store::HistoryEntry history_of_answer(Json& request, Json& answer) {
  store::HistoryEntry e = request_part(request);
  e.status_code = static_cast<int>(number_of(answer, "statusCode"));
  e.status_text = text_of(answer, "statusText");
  e.response_headers_json = object_text(answer, "headers", "{}");
  auto truncated = answer.find("bodyTruncated");
  e.response_body_truncated = truncated != answer.end() && truncated->is_boolean() && truncated->get<bool>();
  std::optional<std::string> bytes = take_member(answer, "bodyBytes");
  std::optional<std::string> body = take_member(answer, "body");
  const std::size_t limit = shown_limit(request);
  const bool text_in_bytes = bytes && !body;
  // Text that the bytes read as in UTF-8 is made from them again when read:
  // kept once, not as three bytes of U+FFFD for each invalid byte beside them.
  // Each byte makes at most three of its text, so most bodies need no count.
  if (text_in_bytes && (bytes->size() <= limit / 3 || text::sanitized_utf8_size(*bytes) <= limit)) {
    e.response_bytes = std::move(bytes);
    e.response_body = std::string();
    e.response_text_in_bytes = true;
  } else {
    if (text_in_bytes) {
      body = text::sanitize_utf8(*bytes);
      bytes.reset();
    }
    if (body) {
      e.response_body_truncated = cut_to(*body, limit) || e.response_body_truncated;
      // The exact bytes of a body that is not text, kept only beside a whole body.
      // A body converted from another charset keeps its text, unless the bytes make it.
      if (bytes && !e.response_body_truncated) {
        if (text::is_sanitized_form(*bytes, *body)) {
          body = std::string();
          e.response_text_in_bytes = true;
        }
        e.response_bytes = std::move(bytes);
      }
      e.response_body = std::move(body);
    }
  }
  if (!e.response_body) e.response_body = std::string();
  e.duration_ms = number_of(answer, "durationMs");
  e.size_bytes = number_of(answer, "sizeBytes");
  e.response_timestamp = text_of(answer, "timestamp");
  e.timestamp = e.response_timestamp;
  return e;
}

store::HistoryEntry history_of_failure(Json& request, const outgoing::Error& error, std::int64_t duration_ms,
                                       std::string timestamp) {
  store::HistoryEntry e = request_part(request);
  e.status_code = error.http_status;
  e.status_text = std::string(net::reason_phrase(static_cast<unsigned>(error.http_status)));
  e.response_headers_json = "{}";
  e.response_body = error.detail;
  e.duration_ms = duration_ms;
  e.size_bytes = 0;
  e.response_timestamp = timestamp;
  e.timestamp = std::move(timestamp);
  return e;
}

}  // namespace quillon::api
