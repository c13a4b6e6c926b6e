// The workspace routes, one file per kind of record, and what they share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// The last text of a listing with the workspace version it was written at. The
// page reloads the listings after every save and a large workspace writes
// megabytes each time: the text is written afresh only after a change.
class ListingCache {
 public:
  using Text = std::shared_ptr<const std::string>;
  // `write` puts the whole listing into the string it is given.
  using Write = std::function<store::Result<void>(std::string&)>;

  store::Result<Text> get(store::Store& store, const Write& write);

 private:
  std::mutex mutex_;
  std::uint64_t version_ = 0;
  Text text_;
};

// A 200 answer that sends a kept listing text without copying it.
inline net::Response shared_json_response(ListingCache::Text text) {
  net::Response response = net::json_response(200, {});
  response.shared_body = std::move(text);
  return response;
}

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
