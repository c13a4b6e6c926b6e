#include "api/proxy_history.hpp"

#include <algorithm>
#include <cmath>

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

// A text member moved out of `object`; empty when there is none.
std::string take_text(Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  std::string text = std::move(it->get_ref<std::string&>());
  *it = nullptr;
  return text;
}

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

// Cuts the body the history keeps to the display limit the send was made
// with, which a body under a response-size limit may exceed; true when it cut.
bool cut_to_shown_part(std::string& body, const Json& request) {
  double megabytes = kDefaultDisplayMb;
  if (auto it = request.find("maxDisplaySizeMb"); it != request.end() && it->is_number()) {
    megabytes = std::max(it->get<double>(), 0.0);
  }
  const double limit = std::floor(megabytes * kBytesPerMb);
  if (static_cast<double>(body.size()) <= limit) return false;
  body.resize(text::utf8_prefix_length(body, static_cast<std::size_t>(limit)));
  return true;
}

}  // namespace

store::HistoryEntry history_of_answer(Json& request, const Json& answer, std::string body) {
  store::HistoryEntry e = request_part(request);
  e.status_code = static_cast<int>(number_of(answer, "statusCode"));
  e.status_text = text_of(answer, "statusText");
  e.response_headers_json = object_text(answer, "headers", "{}");
  const bool cut = cut_to_shown_part(body, request);
  auto truncated = answer.find("bodyTruncated");
  e.response_body_truncated = cut || (truncated != answer.end() && truncated->is_boolean() && truncated->get<bool>());
  e.response_body = std::move(body);
  // The exact bytes of a body that is not text, kept only beside a whole body.
  if (auto base64 = answer.find("bodyBase64");
      !e.response_body_truncated && base64 != answer.end() && base64->is_string()) {
    e.response_bytes = outgoing::base64_decode(base64->get_ref<const std::string&>());
    // Text that the bytes read as in UTF-8 is made from them again when read:
    // kept once, not as three bytes of U+FFFD for each invalid byte beside them.
    // A body converted from another charset keeps its text.
    if (e.response_bytes && text::is_sanitized_form(*e.response_bytes, *e.response_body)) {
      e.response_body = std::string();
      e.response_text_in_bytes = true;
    }
  }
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
