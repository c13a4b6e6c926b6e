/*
 * Writes the JSON wire forms of saved requests, collections, environments and history entries from
 * store records. Simple records go straight through a JsonWriter. A collection is written as a
 * start half, its requests and an end half, so requests can be written between the halves. A
 * listed request may reuse a rendering kept earlier. History entries go through a JsonAnswer,
 * whose bodies come from memory or from files and whose writes can fail, so write_history_entry
 * returns false as soon as one write does.
 */
#include "api/dto.hpp"

#include "quillon/outgoing.hpp"

namespace quillon::api {

using nlohmann::ordered_json;

namespace {

// History keeps headers and auth as JSON texts it wrote itself; a text that
// does not hold an object reads as the fallback rather than failing the list.
ordered_json object_or(const std::string& text, ordered_json fallback) {
  // Parsing with exceptions off turns invalid text into a discarded value, which is_object()
  // rejects. So "", "[1]" or broken JSON all yield the fallback.
  ordered_json value = ordered_json::parse(text, nullptr, false);
  return value.is_object() ? value : fallback;
}

}  // namespace

void write_request(JsonWriter& out, const store::SavedRequest& r) {
  out.begin_object()
      .key("id")
      .text(r.id)
      .key("name")
      .text(r.name)
      .key("method")
      .text(r.method)
      .key("url")
      .text(r.url)
      .key("headersJson")
      .text(r.headers_json)
      .key("queryParamsJson")
      .text(r.query_params_json)
      .key("body")
      .text(r.body)
      .key("bodyType")
      .text(r.body_type)
      .key("authJson")
      .text(r.auth_json)
      .key("collectionId")
      .text_or_null(r.collection_id)
      .key("inheritHeaders")
      .boolean(r.inherit_headers)
      .key("inheritQueryParams")
      .boolean(r.inherit_query_params)
      .key("inheritAuth")
      .boolean(r.inherit_auth)
      .key("skippedCollectionIdsJson")
      .text(r.skipped_collection_ids_json)
      .key("createdAt")
      .text(r.created_at)
      .key("updatedAt")
      .text(r.updated_at)
      .end_object();
}

// Uses the same writer as a fresh listing, so a kept rendering has the same form as one written
// anew.
std::string render_request(const store::SavedRequest& request) {
  std::string text;
  JsonWriter out(text);
  write_request(out, request);
  return text;
}

void write_listed_request(JsonWriter& out, const store::SavedRequest& request, std::string_view rendered) {
  // An empty view means nothing was kept. raw() inserts the kept text unchanged, so it must
  // already be a complete request object.
  if (rendered.empty()) {
    write_request(out, request);
  } else {
    out.raw(rendered);
  }
}

// Leaves both the object and its requests array open. write_collection_end must follow the
// requests to close them.
void write_collection_start(JsonWriter& out, const store::Collection& c) {
  out.begin_object()
      .key("id")
      .text(c.id)
      .key("name")
      .text(c.name)
      .key("parentId")
      .text_or_null(c.parent_id)
      .key("requests")
      .begin_array();
}

// Closes the requests array first, so on the wire the collection's settings come after its
// requests.
void write_collection_end(JsonWriter& out, const store::Collection& c) {
  out.end_array()
      .key("headersJson")
      .text(c.headers_json)
      .key("queryParamsJson")
      .text(c.query_params_json)
      .key("authJson")
      .text(c.auth_json)
      .key("variablesJson")
      .text(c.variables_json)
      .key("inheritHeaders")
      .boolean(c.inherit_headers)
      .key("inheritQueryParams")
      .boolean(c.inherit_query_params)
      .key("inheritAuth")
      .boolean(c.inherit_auth)
      .key("inheritVariables")
      .boolean(c.inherit_variables)
      .key("createdAt")
      .text(c.created_at)
      .key("updatedAt")
      .text(c.updated_at)
      .end_object();
}

void write_collection(JsonWriter& out, const store::Collection& c) {
  write_collection_start(out, c);
  for (const auto& request : c.requests) write_request(out, request);
  write_collection_end(out, c);
}

void write_environment(JsonWriter& out, const store::Environment& e) {
  out.begin_object()
      .key("id")
      .text(e.id)
      .key("name")
      .text(e.name)
      .key("isActive")
      .boolean(e.is_active)
      .key("variablesJson")
      .text(e.variables_json)
      .end_object();
}

namespace {

// A body from its row or its file.
bool write_body(JsonAnswer& answer, const std::optional<std::string>& text, const store::StoredFilePtr& file) {
  // A file, when present, wins over the row's text. Every caller first checks that one of the two
  // is set, so *text is only read when there is no file.
  return file ? answer.file_text(*file) : answer.long_text(*text);
}

}  // namespace

bool write_history_entry(JsonAnswer& answer, const store::HistoryEntry& e) {
  JsonWriter& out = answer.out();
  // Re-dumps the stored text compactly, replacing invalid UTF-8 instead of throwing.
  const auto object = [&](const std::string& text, ordered_json fallback) {
    out.raw(object_or(text, std::move(fallback)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  out.begin_object()
      .key("id")
      .text(e.id)
      .key("requestId")
      .text_or_null(e.request_id)
      .key("timestamp")
      .text(e.timestamp);
  out.key("request").begin_object().key("url").text(e.url).key("method").text(e.method).key("headers");
  object(e.request_headers_json, ordered_json::object());
  out.key("auth");
  // A missing or unreadable auth text reads as {"type":"none"}.
  object(e.request_auth_json, ordered_json{{"type", "none"}});
  if (e.request_body || e.request_body_file) {
    out.key("body");
    // The key and body appear only when a body was read; a failed write ends the entry at once
    // with false.
    if (!write_body(answer, e.request_body, e.request_body_file)) return false;
  }
  out.key("bodyType").text(e.request_body_type);
  if (e.request_file_name) out.key("fileName").text(*e.request_file_name);
  out.end_object();

  out.key("response").begin_object().key("statusCode").integer(e.status_code).key("statusText").text(e.status_text);
  out.key("headers");
  object(e.response_headers_json, ordered_json::object());
  const bool bytes = e.response_bytes || e.response_bytes_file;
  if (e.response_body || e.response_body_file) {
    out.key("body");
    // Kept as its bytes alone: the text they read as.
    const bool from_bytes = e.response_text_in_bytes && bytes;
    // Example: with response_text_in_bytes set and bytes stored, 'body' is written from the bytes
    // (file first). The same bytes are then written again as 'bodyBase64' below.
    if (!(from_bytes ? write_body(answer, e.response_bytes, e.response_bytes_file)
                     : write_body(answer, e.response_body, e.response_body_file))) {
      return false;
    }
  }
  // Whenever bytes are stored, they go out as base64, from their file when there is one.
  if (bytes) {
    out.key("bodyBase64");
    if (!(e.response_bytes_file ? answer.file_base64(*e.response_bytes_file) : answer.base64(*e.response_bytes))) {
      return false;
    }
  } else if (e.response_bytes_lost) {
    // So that the page never saves the body's text in their place.
    out.key("bytesNotKept").boolean(true);
  }
  out.key("durationMs").integer(e.duration_ms).key("sizeBytes").integer(e.size_bytes);
  out.key("timestamp").text(e.response_timestamp);
  // Only when cut: an entry without the mark reads as whole.
  if (e.response_body_truncated) out.key("bodyTruncated").boolean(true);
  out.end_object();
  out.end_object();
  // The entry's result is whatever flush_if_full reports after the whole object is written.
  return answer.flush_if_full();
}

}  // namespace quillon::api
