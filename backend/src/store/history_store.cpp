#include <string>

#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

constexpr const char* kSummaryColumns =
    "id, request_id, timestamp, method, url, request_headers_json, request_auth_json, request_body_type, "
    "status_code, status_text, response_headers_json, duration_ms, size_bytes, response_timestamp";
constexpr const char* kBodyColumns = ", request_body, response_body";

HistoryEntry read_entry(const SQLite::Statement& row, bool with_bodies) {
  HistoryEntry e;
  e.id = row.getColumn(0).getString();
  e.request_id = optional_text(row.getColumn(1));
  e.timestamp = row.getColumn(2).getString();
  e.method = row.getColumn(3).getString();
  e.url = row.getColumn(4).getString();
  e.request_headers_json = row.getColumn(5).getString();
  e.request_auth_json = row.getColumn(6).getString();
  e.request_body_type = row.getColumn(7).getString();
  e.status_code = row.getColumn(8).getInt();
  e.status_text = row.getColumn(9).getString();
  e.response_headers_json = row.getColumn(10).getString();
  e.duration_ms = row.getColumn(11).getInt64();
  e.size_bytes = row.getColumn(12).getInt64();
  e.response_timestamp = row.getColumn(13).getString();
  if (with_bodies) {
    e.request_body = row.getColumn(14).getString();
    e.response_body = row.getColumn(15).getString();
  }
  return e;
}

void insert_entry(SQLite::Statement& insert, const HistoryEntry& e) {
  insert.reset();
  insert.bind(1, e.id);
  bind_optional(insert, 2, e.request_id);
  insert.bind(3, e.timestamp);
  insert.bind(4, e.method);
  insert.bind(5, e.url);
  insert.bind(6, e.request_headers_json);
  insert.bind(7, e.request_auth_json);
  insert.bind(8, e.request_body_type);
  insert.bind(9, e.status_code);
  insert.bind(10, e.status_text);
  insert.bind(11, e.response_headers_json);
  insert.bind(12, e.duration_ms);
  insert.bind(13, e.size_bytes);
  insert.bind(14, e.response_timestamp);
  insert.bind(15, e.request_body.value_or(""));
  insert.bind(16, e.response_body.value_or(""));
  insert.exec();
}

SQLite::Statement insert_statement(SQLite::Database& db) {
  return SQLite::Statement(db, std::string("INSERT INTO history (") + kSummaryColumns + kBodyColumns +
                                   ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
}

}  // namespace

Result<std::vector<HistoryEntry>> Store::list_history(const HistoryQuery& query) {
  return in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<std::vector<HistoryEntry>> {
    // The text is assembled from fixed pieces only; every value is bound.
    std::string sql = std::string("SELECT ") + kSummaryColumns + (query.with_bodies ? kBodyColumns : "") +
                      " FROM history" + (query.request_id ? " WHERE request_id = ?1" : "") +
                      " ORDER BY seq DESC LIMIT ?2";
    SQLite::Statement select(db, sql);
    if (query.request_id) select.bind(1, *query.request_id);
    select.bind(2, query.limit.value_or(-1));  // -1: no limit
    std::vector<HistoryEntry> entries;
    while (select.executeStep()) entries.push_back(read_entry(select, query.with_bodies));
    return entries;
  });
}

Result<HistoryEntry> Store::get_history_entry(const std::string& id) {
  return in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<HistoryEntry> {
    SQLite::Statement select(db,
                             std::string("SELECT ") + kSummaryColumns + kBodyColumns + " FROM history WHERE id = ?1");
    select.bind(1, id);
    if (!select.executeStep()) return std::unexpected(not_found("No history entry has the id '" + id + "'."));
    return read_entry(select, true);
  });
}

Result<HistoryEntry> Store::add_history_entry(HistoryEntry entry) {
  if (entry.id.empty()) entry.id = new_id();
  if (entry.timestamp.empty()) entry.timestamp = now_text();
  return in_transaction(*history_pool_, true, [&](SQLite::Database& db) -> Result<HistoryEntry> {
    auto insert = insert_statement(db);
    insert_entry(insert, entry);
    return entry;
  });
}

Result<void> Store::add_history_entries(std::vector<HistoryEntry> entries) {
  for (auto& entry : entries) {
    if (entry.id.empty()) entry.id = new_id();
    if (entry.timestamp.empty()) entry.timestamp = now_text();
  }
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<void> {
    auto insert = insert_statement(db);
    for (const auto& entry : entries) insert_entry(insert, entry);
    return {};
  });
}

Result<void> Store::clear_history() {
  return in_transaction(*pool_, true, [](SQLite::Database& db) -> Result<void> {
    db.exec("DELETE FROM history");
    return {};
  });
}

}  // namespace quillon::store
