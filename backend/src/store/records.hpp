// The stored records and the partial updates the handlers ask for. Fields named
// *_json hold the front end's JSON texts exactly as they arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::store {

inline constexpr const char* kEmptyListJson = "[]";
inline constexpr const char* kNoAuthJson = R"({"type":"none"})";

struct SavedRequest {
  std::string id;
  std::string name;
  std::string method = "GET";
  std::string url;
  std::string headers_json = kEmptyListJson;
  std::string query_params_json = kEmptyListJson;
  std::string body;
  std::string body_type = "none";
  std::string auth_json = kNoAuthJson;
  std::optional<std::string> collection_id;  // none: a loose request
  bool inherit_headers = true;
  bool inherit_query_params = true;
  bool inherit_auth = true;
  std::string skipped_collection_ids_json = kEmptyListJson;
  std::string created_at;
  std::string updated_at;
  std::int64_t seq = 0;  // creation order, the store's own; never sent
};

// Absent members keep the stored value. For `collection_id`, a present empty
// optional makes the request loose.
struct RequestChanges {
  std::optional<std::string> name, method, url, headers_json, query_params_json, body, body_type, auth_json;
  std::optional<std::optional<std::string>> collection_id;
  std::optional<bool> inherit_headers, inherit_query_params, inherit_auth;
  std::optional<std::string> skipped_collection_ids_json;
};

struct Collection {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  std::string headers_json = kEmptyListJson;
  std::string query_params_json = kEmptyListJson;
  std::string auth_json = kNoAuthJson;
  std::string variables_json = kEmptyListJson;
  bool inherit_headers = true;
  bool inherit_query_params = true;
  bool inherit_auth = true;
  bool inherit_variables = true;
  std::string created_at;
  std::string updated_at;
  std::vector<SavedRequest> requests;  // in creation order
  std::int64_t seq = 0;                // creation order, the store's own; never sent
};

struct CollectionChanges {
  std::optional<std::string> name;
  std::optional<std::optional<std::string>> parent_id;  // present empty: top level
  std::optional<std::string> headers_json, query_params_json, auth_json, variables_json;
  std::optional<bool> inherit_headers, inherit_query_params, inherit_auth, inherit_variables;
};

struct Environment {
  std::string id;
  std::string name;
  bool is_active = false;
  std::string variables_json = kEmptyListJson;
  std::int64_t seq = 0;  // creation order, the store's own; never sent
};

struct EnvironmentChanges {
  std::optional<std::string> name;
  std::optional<bool> is_active;
  std::optional<std::string> variables_json;
};

// A long history body left in its file, opened while its row was read: an
// answer reads it a piece at a time, and it stays readable to the end even if
// its entry is removed meanwhile.
class StoredFile {
 public:
  StoredFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~StoredFile();
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to `count` bytes from `offset` into `into`; fewer only at the end or on failure.
  std::size_t read_at(std::uint64_t offset, char* into, std::size_t count) const;
  // The whole file; what could be read of it on failure.
  std::string read_all() const;

 private:
  int fd_;
  std::uint64_t size_;
};
using StoredFilePtr = std::shared_ptr<const StoredFile>;

// One recorded exchange. Header and auth fields hold JSON object texts.
struct HistoryEntry {
  std::string id;
  std::optional<std::string> request_id;  // the saved request it was sent for
  std::string timestamp;
  std::string method;
  std::string url;
  std::string request_headers_json = "{}";
  std::string request_auth_json = kNoAuthJson;
  std::string request_body_type = "none";
  std::optional<std::string> request_body;  // none when read without bodies
  // The file name of a binary body, which its data URL does not carry; read with the bodies.
  std::optional<std::string> request_file_name;
  int status_code = 0;
  std::string status_text;
  std::string response_headers_json = "{}";
  std::int64_t duration_ms = 0;
  std::int64_t size_bytes = 0;
  std::string response_timestamp;
  std::optional<std::string> response_body;
  // The body was cut to the display limit; read with the bodies.
  bool response_body_truncated = false;
  // The exact bytes of a whole body that is not text (`response_body` holds
  // its text); always in a file. None for a text body, or when read without bodies.
  std::optional<std::string> response_bytes;
  // The row names such bytes but their file is gone (a power cut after the
  // commit): the body is not text, and its bytes are lost.
  bool response_bytes_lost = false;
  // The body's text is its bytes read as UTF-8, each invalid byte as U+FFFD:
  // the bytes alone are kept, and `response_body` is empty.
  bool response_text_in_bytes = false;
  // Read by open_history: the long bodies and the bytes left in their files
  // (the matching fields above stay empty), and the row's place in the history.
  StoredFilePtr request_body_file, response_body_file, response_bytes_file;
  std::int64_t seq = 0;
};

struct HistoryQuery {
  std::optional<std::string> request_id;  // only entries filed under it
  std::optional<std::int64_t> limit;      // applied after the filter
  bool with_bodies = true;
};

}  // namespace quillon::store
