#include <charconv>

#include "api/handlers.hpp"
#include "api/json_answer.hpp"
#include "api/log.hpp"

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
  // Streamed: with their bodies the entries run to many megabytes.
  router.add_streamed("GET", "/api/history", [&store](std::shared_ptr<net::Exchange> exchange, Params) {
    auto query = read_query(exchange->request());
    if (!query) return exchange->respond(to_response(query.error()));
    auto entries = store.list_history(*query);
    if (!entries) return exchange->respond(to_response(from_store(entries.error())));
    auto cancel = std::make_shared<outgoing::CancelFlag>();
    exchange->on_client_gone([cancel] { cancel->cancel(); });
    JsonAnswer answer(exchange, cancel);
    const TextWriter body = [&answer](std::string_view text) { return answer.long_text(text); };
    answer.out().begin_array();
    for (auto& entry : *entries) {
      if (!write_history_entry(answer.out(), entry, body) || !answer.flush_if_full()) return;
      entry = {};  // written: no longer held
    }
    answer.out().end_array();
    answer.finish();
  });

  router.add("GET", "/api/history/{id}", [&store](const net::Request&, const Params& params) {
    auto entry = store.get_history_entry(params[0]);
    if (!entry) return to_response(from_store(entry.error()));
    std::string text;
    JsonWriter out(text);
    write_history_entry(out, *entry, [&out](std::string_view body) {
      out.text(body);
      return true;
    });
    return net::json_response(200, std::move(text));
  });

  router.add("DELETE", "/api/history", [&store](const net::Request&, const Params&) {
    auto cleared = store.clear_history();
    if (!cleared && cleared.error().fault == store::Fault::disk_full) {
      log_line("storage failure: " + cleared.error().message);
      return to_response({507,
                          "The disk that holds the workspace is full, so even the history could not be cleared. "
                          "Free some space on that disk by deleting other files, then clear the history again."});
    }
    return empty_or_error(cleared);
  });
}

}  // namespace quillon::api
