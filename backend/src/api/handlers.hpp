// The workspace routes, one file per kind of record, and what they share.
#pragma once

#include <string>

#include "api/dto.hpp"
#include "api/error.hpp"
#include "api/fields.hpp"
#include "api/router.hpp"
#include "quillon/outgoing.hpp"
#include "store/store.hpp"

namespace quillon::api {

void add_collection_routes(Router& router, store::Store& store);
void add_request_routes(Router& router, store::Store& store);
void add_environment_routes(Router& router, store::Store& store);
void add_settings_routes(Router& router, store::Store& store);
// History answers count what they hold in `budget` (none: unbounded), the one that sends share.
void add_history_routes(Router& router, store::Store& store, outgoing::AnswerBudget* budget);

// Every route of the workspace interface.
Router make_router(store::Store& store, outgoing::AnswerBudget* budget = nullptr);

// The listing forms of the workspace's rows, as the routes answer them.
store::ListingForms listing_forms();

// A 200 answer of a listing kept by the store, its pieces sent without a copy.
inline net::Response listing_or_error(store::Result<TextPieces> listing) {
  if (!listing) return to_response(from_store(listing.error()));
  net::Response response = net::json_response(200, {});
  response.pieces = std::move(*listing);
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

}  // namespace quillon::api
