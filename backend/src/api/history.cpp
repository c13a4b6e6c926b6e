#include <charconv>

#include "api/handlers.hpp"

namespace quillon::api {

namespace {

Outcome<store::HistoryQuery> read_query(const net::Request& request) {
  store::HistoryQuery query;
  if (auto limit = request.query_param("limit"); limit && !limit->empty()) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(limit->data(), limit->data() + limit->size(), value);
    if (error != std::errc() || end != limit->data() + limit->size() || value < 0) {
      return std::unexpected(bad_request("The query parameter 'limit' must be a whole number of 0 or more."));
    }
    query.limit = value;
  }
  if (auto bodyless = request.query_param("bodyless"); bodyless && !bodyless->empty()) {
    if (*bodyless == "true" || *bodyless == "1") {
      query.with_bodies = false;
    } else if (*bodyless != "false" && *bodyless != "0") {
      return std::unexpected(bad_request("The query parameter 'bodyless' must be true or false."));
    }
  }
  if (auto request_id = request.query_param("requestId"); request_id && !request_id->empty()) {
    query.request_id = *request_id;
  }
  return query;
}

}  // namespace

void add_history_routes(Router& router, store::Store& store) {
  // Newest first; the limit counts after the requestId filter.
  router.add("GET", "/api/history", [&store](const net::Request& request, const Params&) {
    auto query = read_query(request);
    if (!query) return to_response(query.error());
    auto entries = store.list_history(*query);
    if (!entries) return to_response(from_store(entries.error()));
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : *entries) list.push_back(history_entry_dto(entry));
    return net::json_response(200, dump(list));
  });

  router.add("GET", "/api/history/{id}", [&store](const net::Request&, const Params& params) {
    auto entry = store.get_history_entry(params[0]);
    if (!entry) return to_response(from_store(entry.error()));
    return net::json_response(200, dump(history_entry_dto(*entry)));
  });

  router.add("DELETE", "/api/history",
             [&store](const net::Request&, const Params&) { return empty_or_error(store.clear_history()); });
}

}  // namespace quillon::api
