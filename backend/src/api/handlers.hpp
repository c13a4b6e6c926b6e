// The workspace routes, one file per kind of record, and what they share.
#pragma once

#include <atomic>
#include <string>

#include "api/dto.hpp"
#include "api/error.hpp"
#include "api/fields.hpp"
#include "api/router.hpp"
#include "store/store.hpp"

namespace quillon::api {

void add_collection_routes(Router& router, store::Store& store);
void add_request_routes(Router& router, store::Store& store);
void add_environment_routes(Router& router, store::Store& store);
void add_settings_routes(Router& router, store::Store& store);
void add_history_routes(Router& router, store::Store& store);

// Every route of the workspace interface.
Router make_router(store::Store& store);

// Remembers how large an answer was, so that the next one of its kind is
// allocated once instead of growing through copies of megabytes.
class SizeHint {
 public:
  std::string buffer() const {
    std::string body;
    std::size_t last = last_.load();
    body.reserve(last + last / 8);
    return body;
  }
  void remember(std::size_t size) { last_.store(size); }

 private:
  std::atomic<std::size_t> last_{0};
};

// The fields of a RequestWriteDto (full or reduced form).
store::RequestChanges read_request_fields(Fields& fields);

template <class T, class Write>
net::Response json_or_error(const store::Result<T>& result, unsigned status, Write&& write) {
  if (!result) return to_response(from_store(result.error()));
  std::string body;
  JsonWriter out(body);
  write(out, *result);
  return net::json_response(status, std::move(body));
}

inline net::Response empty_or_error(const store::Result<void>& result) {
  if (!result) return to_response(from_store(result.error()));
  return net::empty_response(204);
}

template <class T, class Write>
net::Response list_or_error(const store::Result<std::vector<T>>& result, Write&& write) {
  if (!result) return to_response(from_store(result.error()));
  std::string body;
  JsonWriter out(body);
  out.begin_array();
  for (const auto& item : *result) write(out, item);
  out.end_array();
  return net::json_response(200, std::move(body));
}

}  // namespace quillon::api
