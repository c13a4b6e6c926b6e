/*
 * Reads and writes the request history, whose entries may still be queued in the HistoryWriter or
 * already stored as rows. Reads through list_history and the get/open entry calls merge queued
 * entries with the rows, and open_history reads only the rows. A long body lives in a file named
 * by its row, and it is read whole or opened as a file depending on the Bodies mode. Writes go
 * through the writer's queue, either without waiting (queue_history_entry) or blocking on a
 * promise (add_history_entries). Clearing retries after releasing the space reserve when the disk
 * is full.
 */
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

// Column order fixes the indexes 0–14 that read_entry reads.
constexpr const char* kSummaryColumns =
    "id, request_id, timestamp, method, url, request_headers_json, request_auth_json, request_body_type, "
    "status_code, status_text, response_headers_json, duration_ms, size_bytes, response_timestamp, seq";
// Appended only when bodies are wanted. They fill indexes 15–21, and the leading comma joins them
// to the summary list.
constexpr const char* kBodyColumns =
    ", request_body, response_body, request_body_file, response_body_file, request_file_name, response_body_truncated, "
    "response_bytes_file";

// none reads the summary only, loaded reads bodies whole into memory, and opened hands back file
// handles.
enum class Bodies { none, loaded, opened };

// A body in its row, or in the file the row names: read whole, or opened.
void body_of(const SQLite::Statement& row, int column, int file_column, const BodyFiles& files, Bodies bodies,
             std::optional<std::string>& text, StoredFilePtr& file) {
  // A null file name means the body's text is in the row itself.
  const SQLite::Column name = row.getColumn(file_column);
  if (name.isNull()) {
    text = row.getColumn(column).getString();
    return;
  }
  if (bodies == Bodies::opened) file = files.open(name.getString());
  // A file that was not asked to be opened, or could not be, falls back to a whole read.
  if (file) {
    text.reset();
  } else {
    // A missing or unreadable file reads as empty text.
    text = files.read(name.getString()).value_or("");
  }
}

HistoryEntry read_entry(const SQLite::Statement& row, Bodies bodies, const BodyFiles& files) {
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
  e.seq = row.getColumn(14).getInt64();
  if (bodies != Bodies::none) {
    body_of(row, 15, 17, files, bodies, e.request_body, e.request_body_file);
    body_of(row, 16, 18, files, bodies, e.response_body, e.response_body_file);
    e.request_file_name = optional_text(row.getColumn(19));
    e.response_body_truncated = row.getColumn(20).getInt() != 0;
    if (const SQLite::Column bytes = row.getColumn(21); !bytes.isNull()) {
      // Filed with its bytes alone: the text is made from them when read.
      e.response_text_in_bytes = !e.response_body_file && e.response_body && e.response_body->empty();
      if (bodies == Bodies::opened) {
        e.response_bytes_file = files.open(bytes.getString());
        // Marks a bytes file that the row names but that could not be opened.
        e.response_bytes_lost = !e.response_bytes_file;
      } else {
        e.response_bytes = files.read(bytes.getString());
        e.response_bytes_lost = !e.response_bytes;
      }
    }
  }
  return e;
}

Result<std::vector<HistoryEntry>> select_history(ConnectionPool& pool, const BodyFiles& files,
                                                 const HistoryQuery& query, std::optional<std::int64_t> after,
                                                 Bodies bodies) {
  // The guard from reading() stays alive until the function returns, across the whole query.
  auto reading = files.reading();
  return in_transaction(pool, false, [&](SQLite::Database& db) -> Result<std::vector<HistoryEntry>> {
    // The text is assembled from fixed pieces only; every value is bound.
    std::string where;
    if (query.request_id) where += " WHERE request_id = ?1";
    // The placeholder numbers are fixed: ?2 is always bound, and ?1 and ?3 only when their clause
    // is present.
    if (after) where += std::string(where.empty() ? " WHERE" : " AND") + " seq < ?3";
    std::string sql = std::string("SELECT ") + kSummaryColumns + (bodies != Bodies::none ? kBodyColumns : "") +
                      " FROM history" + where + " ORDER BY seq DESC LIMIT ?2";
    SQLite::Statement select(db, sql);
    if (query.request_id) select.bind(1, *query.request_id);
    // LIMIT -1 means no limit in SQLite.
    select.bind(2, query.limit.value_or(-1));  // -1: no limit
    if (after) select.bind(3, *after);
    std::vector<HistoryEntry> entries;
    while (select.executeStep()) entries.push_back(read_entry(select, bodies, files));
    return entries;
  });
}

Result<HistoryEntry> select_entry(ConnectionPool& pool, const BodyFiles& files, const std::string& id, Bodies bodies) {
  auto reading = files.reading();
  return in_transaction(pool, false, [&](SQLite::Database& db) -> Result<HistoryEntry> {
    SQLite::Statement select(db,
                             std::string("SELECT ") + kSummaryColumns + kBodyColumns + " FROM history WHERE id = ?1");
    select.bind(1, id);
    if (!select.executeStep()) return std::unexpected(not_found("No history entry has the id '" + id + "'."));
    return read_entry(select, bodies, files);
  });
}

// A negative limit counts as 0, and an absent one as no limit. For example, -5 gives 0, so nothing
// is returned.
std::size_t limit_of(const HistoryQuery& query) {
  return query.limit ? static_cast<std::size_t>(std::max<std::int64_t>(0, *query.limit))
                     : std::numeric_limits<std::size_t>::max();
}

// The entries still waiting to be filed that the query takes, newest first.
std::vector<HistoryEntry> waiting_entries(HistoryWriter& writer, const HistoryQuery& query) {
  return writer.waiting([&](const HistoryEntry& e) { return !query.request_id || e.request_id == query.request_id; },
                        query.with_bodies, limit_of(query));
}

// Those waiting first, then the database's rows: the waiting ones are taken
// before the database is read, so an entry written meanwhile is then in both
// (and kept once), never in neither.
Result<std::vector<HistoryEntry>> with_waiting(HistoryWriter& writer, ConnectionPool& pool, const BodyFiles& files,
                                               const HistoryQuery& query, Bodies bodies) {
  // Queued entries count toward the limit before any row does.
  std::vector<HistoryEntry> entries = waiting_entries(writer, query);
  std::unordered_set<std::string> waiting;
  for (const auto& e : entries) waiting.insert(e.id);
  auto rows = select_history(pool, files, query, std::nullopt, bodies);
  if (!rows) return std::unexpected(rows.error());
  const std::size_t limit = limit_of(query);
  for (auto& e : *rows) {
    // For example, with limit 3 and two entries queued, at most one row is added.
    if (entries.size() >= limit) break;
    if (!waiting.contains(e.id)) entries.push_back(std::move(e));
  }
  return entries;
}

// An entry still waiting to be filed, else the database's row.
Result<HistoryEntry> entry_with_waiting(HistoryWriter& writer, ConnectionPool& pool, const BodyFiles& files,
                                        const std::string& id, Bodies bodies) {
  // Flushed first, so that a queued entry is more likely to be found already stored.
  writer.flush();
  // A queued entry is copied whole with its bodies in memory, whatever the Bodies mode, because no
  // file exists for it yet.
  if (auto waiting = writer.waiting([&](const HistoryEntry& e) { return e.id == id; }, true, 1); !waiting.empty()) {
    return std::move(waiting.front());
  }
  return select_entry(pool, files, id, bodies);
}

}  // namespace

Result<std::vector<HistoryEntry>> Store::list_history(const HistoryQuery& query) {
  // The flush does not wait while the database is held by another program. What is still queued is
  // then merged in by with_waiting.
  history_writer_->flush();
  return with_waiting(*history_writer_, *pool_, *body_files_, query, query.with_bodies ? Bodies::loaded : Bodies::none);
}

Result<HistoryEntry> Store::get_history_entry(const std::string& id) {
  return entry_with_waiting(*history_writer_, *pool_, *body_files_, id, Bodies::loaded);
}

std::vector<HistoryEntry> Store::waiting_history(const HistoryQuery& query) {
  history_writer_->flush();
  return waiting_entries(*history_writer_, query);
}

Result<std::vector<HistoryEntry>> Store::open_history(const HistoryQuery& query, std::optional<std::int64_t> after) {
  // Reads stored rows only, with no flush and no queued entries. after pages backwards by seq.
  return select_history(*pool_, *body_files_, query, after, query.with_bodies ? Bodies::opened : Bodies::none);
}

Result<HistoryEntry> Store::open_history_entry(const std::string& id) {
  return entry_with_waiting(*history_writer_, *pool_, *body_files_, id, Bodies::opened);
}

void Store::queue_history_entry(HistoryEntry entry) {
  if (entry.id.empty()) entry.id = new_id();
  if (entry.timestamp.empty()) entry.timestamp = now_text();
  std::vector<HistoryEntry> entries;
  entries.push_back(std::move(entry));
  // With no promise and Wait::never, this neither blocks for room nor learns the outcome. Only the
  // writer's report hears a failure.
  history_writer_->queue(std::move(entries), nullptr, HistoryWriter::Wait::never);
}

bool Store::has_history_room() { return history_writer_->has_room(); }

bool Store::history_held() { return history_pool_->gate().held(); }

void Store::when_history_room(std::function<void()> ready) { history_writer_->when_room(std::move(ready)); }

Result<HistoryEntry> Store::add_history_entry(HistoryEntry entry) {
  if (entry.id.empty()) entry.id = new_id();
  if (entry.timestamp.empty()) entry.timestamp = now_text();
  std::vector<HistoryEntry> entries;
  // A copy is queued, so the entry returned carries the id and timestamp set above.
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
  // Blocks until the writer thread sets the promise after its write attempt.
  return written.get();
}

Result<void> Store::clear_history() {
  auto cleared = history_writer_->clear();
  // Even a delete needs room in the log to commit: the reserve makes it, and
  // the freed pages are left as they are rather than zeroed through the log.
  if (!cleared && cleared.error().fault == Fault::disk_full) {
    reserve_->release();
    // The retry passes false, so the freed pages are not zeroed.
    cleared = history_writer_->clear(false);
  }
  return cleared;
}

}  // namespace quillon::store
