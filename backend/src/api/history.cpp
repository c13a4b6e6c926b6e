#include <charconv>
#include <string>
#include <unordered_set>
#include <vector>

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

// What a history answer holds besides the bodies kept in rows: its chunks
// being filled and written, and a piece read from a file.
constexpr std::uint64_t kStreamingBytes = 2ull << 20;
// Entries read at a time: their files stay open until they are written.
constexpr std::int64_t kPageEntries = 32;
// The most a page's rows hold: bodies from 64 KiB on are in files.
constexpr std::uint64_t kPageRowBytes = kPageEntries * 2 * (64 << 10);

std::uint64_t held_bytes(const store::HistoryEntry& e) {
  std::uint64_t bytes = kStreamingBytes;
  for (const auto* text : {&e.request_body, &e.response_body, &e.response_bytes}) bytes += *text ? (*text)->size() : 0;
  return bytes;
}

net::Response budget_full() { return net::error_response(503, outgoing::kAnswerBudgetText); }

// Once the client went, the answer stops waiting for it.
std::shared_ptr<outgoing::CancelFlag> cancel_when_gone(const std::shared_ptr<net::Exchange>& exchange) {
  auto cancel = std::make_shared<outgoing::CancelFlag>();
  exchange->on_client_gone([cancel] { cancel->cancel(); });
  return cancel;
}

}  // namespace

void add_history_routes(Router& router, store::Store& store, outgoing::AnswerBudget* budget) {
  // Newest first; the limit counts after the requestId filter.
  // Streamed a page of entries at a time, their long bodies read from their
  // files as they are written: with their bodies they run to many megabytes.
  router.add_streamed("GET", "/api/history", [&store, budget](std::shared_ptr<net::Exchange> exchange, Params) {
    auto query = read_query(exchange->request());
    if (!query) return exchange->respond(to_response(query.error()));
    const std::optional<std::int64_t> limit = query->limit;
    // The entries still waiting to be filed come first (they are the newest), then the rows.
    std::vector<store::HistoryEntry> waiting = store.waiting_history(*query);
    std::unordered_set<std::string> listed;
    std::uint64_t waiting_bytes = 0;
    for (const auto& e : waiting) {
      listed.insert(e.id);
      waiting_bytes += held_bytes(e) - kStreamingBytes;
    }
    auto written = static_cast<std::int64_t>(waiting.size());
    store::HistoryQuery page = *query;
    page.limit = limit ? std::min(*limit - written, kPageEntries) : kPageEntries;
    auto entries = *page.limit > 0 ? store.open_history(page) : store::Result<std::vector<store::HistoryEntry>>{};
    if (!entries) return exchange->respond(to_response(from_store(entries.error())));
    // Each page holds at most its rows' short bodies: counted for the whole answer at once.
    outgoing::BudgetShare share(budget);
    if (!share.cover(kStreamingBytes + waiting_bytes + (page.with_bodies ? kPageRowBytes : 0))) {
      return exchange->respond(budget_full());
    }
    JsonAnswer answer(exchange, cancel_when_gone(exchange));
    answer.out().begin_array();
    for (auto& entry : waiting) {
      if (!write_history_entry(answer, entry)) return;
      entry = {};
    }
    while (*page.limit > 0) {
      std::int64_t last_seq = 0;
      for (auto& entry : *entries) {
        last_seq = entry.seq;
        // Filed while this answer began: listed already among the waiting.
        if (listed.contains(entry.id)) continue;
        if (!write_history_entry(answer, entry)) return;
        entry = {};  // written: its memory and files go
        ++written;
      }
      // A shorter page was the last. Entries removed meanwhile are the oldest: the list ends sooner.
      if (static_cast<std::int64_t>(entries->size()) < *page.limit || (limit && written >= *limit)) break;
      page.limit = limit ? std::min(*limit - written, kPageEntries) : kPageEntries;
      auto next = store.open_history(page, last_seq);
      if (!next) return;  // under way: cut off, so the client sees it incomplete
      *entries = std::move(*next);
    }
    answer.out().end_array();
    answer.finish();
  });

  router.add_streamed("GET", "/api/history/{id}",
                      [&store, budget](std::shared_ptr<net::Exchange> exchange, Params params) {
                        auto entry = store.open_history_entry(params[0]);
                        if (!entry) return exchange->respond(to_response(from_store(entry.error())));
                        outgoing::BudgetShare share(budget);
                        if (!share.cover(held_bytes(*entry))) return exchange->respond(budget_full());
                        JsonAnswer answer(exchange, cancel_when_gone(exchange));
                        if (write_history_entry(answer, *entry)) answer.finish();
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
