#include <algorithm>
#include <future>
#include <limits>
#include <string>
#include <unordered_set>

#include "store/body_files.hpp"
#include "store/history_writer.hpp"
#include "store/pool.hpp"
#include "store/rows.hpp"
#include "store/space_reserve.hpp"

namespace quillon::store {

namespace {

constexpr const char* kSummaryColumns =
    "id, request_id, timestamp, method, url, request_headers_json, request_auth_json, request_body_type, "
    "status_code, status_text, response_headers_json, duration_ms, size_bytes, response_timestamp";
constexpr const char* kBodyColumns =
    ", request_body, response_body, request_body_file, response_body_file, request_file_name, response_body_truncated, "
    "response_bytes_file";

// A body in its row, or in the file the row names.
std::string body_of(const SQLite::Statement& row, int column, int file_column, const BodyFiles& files) {
  const SQLite::Column file = row.getColumn(file_column);
  if (file.isNull()) return row.getColumn(column).getString();
  return files.read(file.getString()).value_or("");
}

HistoryEntry read_entry(const SQLite::Statement& row, bool with_bodies, const BodyFiles& files) {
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
    e.request_body = body_of(row, 14, 16, files);
    e.response_body = body_of(row, 15, 17, files);
    e.request_file_name = optional_text(row.getColumn(18));
    e.response_body_truncated = row.getColumn(19).getInt() != 0;
    if (const SQLite::Column bytes = row.getColumn(20); !bytes.isNull()) {
      e.response_bytes = files.read(bytes.getString());
      e.response_bytes_lost = !e.response_bytes;
    }
  }
  return e;
}

}  // namespace

Result<std::vector<HistoryEntry>> Store::list_history(const HistoryQuery& query) {
  history_writer_->flush();
  // Taken before the database is read: an entry written meanwhile is then
  // in both, and never in neither.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, query.limit.value_or(-1)));
  std::vector<HistoryEntry> entries = history_writer_->waiting(
      [&](const HistoryEntry& e) { return !query.request_id || e.request_id == query.request_id; }, query.with_bodies,
      query.limit ? limit : std::numeric_limits<std::size_t>::max());
  std::unordered_set<std::string> waiting;
  for (const auto& e : entries) waiting.insert(e.id);
  auto reading = body_files_->reading();
  auto read = in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<void> {
    // The text is assembled from fixed pieces only; every value is bound.
    std::string sql = std::string("SELECT ") + kSummaryColumns + (query.with_bodies ? kBodyColumns : "") +
                      " FROM history" + (query.request_id ? " WHERE request_id = ?1" : "") +
                      " ORDER BY seq DESC LIMIT ?2";
    SQLite::Statement select(db, sql);
    if (query.request_id) select.bind(1, *query.request_id);
    // Room for the waiting ones found here too; -1: no limit.
    select.bind(2, query.limit ? static_cast<std::int64_t>(limit + waiting.size()) : -1);
    while (select.executeStep()) {
      if (query.limit && entries.size() >= limit) break;
      if (waiting.contains(select.getColumn(0).getString())) continue;
      entries.push_back(read_entry(select, query.with_bodies, *body_files_));
    }
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return entries;
}

Result<HistoryEntry> Store::get_history_entry(const std::string& id) {
  history_writer_->flush();
  if (auto waiting = history_writer_->waiting([&](const HistoryEntry& e) { return e.id == id; }, true, 1);
      !waiting.empty()) {
    return std::move(waiting.front());
  }
  auto reading = body_files_->reading();
  return in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<HistoryEntry> {
    SQLite::Statement select(db,
                             std::string("SELECT ") + kSummaryColumns + kBodyColumns + " FROM history WHERE id = ?1");
    select.bind(1, id);
    if (!select.executeStep()) return std::unexpected(not_found("No history entry has the id '" + id + "'."));
    return read_entry(select, true, *body_files_);
  });
}

void Store::queue_history_entry(HistoryEntry entry) {
  if (entry.id.empty()) entry.id = new_id();
  if (entry.timestamp.empty()) entry.timestamp = now_text();
  std::vector<HistoryEntry> entries;
  entries.push_back(std::move(entry));
  history_writer_->queue(std::move(entries), nullptr, HistoryWriter::Wait::never);
}

bool Store::has_history_room() { return history_writer_->has_room(); }

void Store::when_history_room(std::function<void()> ready) { history_writer_->when_room(std::move(ready)); }

bool Store::history_held() { return history_pool_->gate().held(); }

Result<HistoryEntry> Store::add_history_entry(HistoryEntry entry) {
  if (entry.id.empty()) entry.id = new_id();
  if (entry.timestamp.empty()) entry.timestamp = now_text();
  std::vector<HistoryEntry> entries;
  entries.push_back(entry);
  if (auto written = add_history_entries(std::move(entries)); !written) return std::unexpected(written.error());
  return entry;
}

Result<void> Store::add_history_entries(std::vector<HistoryEntry> entries) {
  for (auto& entry : entries) {
    if (entry.id.empty()) entry.id = new_id();
    if (entry.timestamp.empty()) entry.timestamp = now_text();
  }
  auto done = std::make_shared<std::promise<Result<void>>>();
  auto written = done->get_future();
  history_writer_->queue(std::move(entries), std::move(done));
  return written.get();
}

Result<void> Store::clear_history() {
  auto cleared = history_writer_->clear();
  // Even a delete needs room in the log to commit: the reserve makes it, and
  // the freed pages are left as they are rather than zeroed through the log.
  if (!cleared && cleared.error().fault == Fault::disk_full) {
    reserve_->release();
    cleared = history_writer_->clear(false);
  }
  return cleared;
}

}  // namespace quillon::store
