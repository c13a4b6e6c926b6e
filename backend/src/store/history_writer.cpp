#include "store/history_writer.hpp"

#include <sqlite3.h>

#include "store/body_files.hpp"
#include "store/pool.hpp"

namespace quillon::store {

namespace {

constexpr const char* kInsert =
    "INSERT INTO history (id, request_id, timestamp, method, url, request_headers_json, request_auth_json, "
    "request_body_type, status_code, status_text, response_headers_json, duration_ms, size_bytes, "
    "response_timestamp, request_body, response_body, request_body_file, response_body_file, body_file_bytes, "
    "request_file_name, response_body_truncated, response_bytes_file) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)";

// What the bytes bound counts of an entry: its texts as stored. The same sum
// in SQL reads the sizes of entries already stored.
std::size_t size_of(const std::optional<std::string>& text) { return text ? text->size() : 0; }
std::uint64_t stored_bytes(const HistoryEntry& e) {
  return e.url.size() + e.request_headers_json.size() + e.request_auth_json.size() + size_of(e.request_body) +
         e.response_headers_json.size() + size_of(e.response_body) + size_of(e.response_bytes);
}
// The room a body's block holds past its text.
std::size_t slack_of(const std::optional<std::string>& text) { return text ? text->capacity() - text->size() : 0; }
constexpr const char* kStoredBytes =
    "SELECT seq, length(CAST(url AS BLOB)) + length(CAST(request_headers_json AS BLOB)) + "
    "length(CAST(request_auth_json AS BLOB)) + length(CAST(request_body AS BLOB)) + "
    "length(CAST(response_headers_json AS BLOB)) + length(CAST(response_body AS BLOB)) + body_file_bytes, "
    "request_body_file, response_body_file, response_bytes_file FROM history ORDER BY seq";

// The files an entry's long bodies went to, none for a body kept in its row.
struct EntryFiles {
  std::optional<std::string> request, response, response_bytes;
  std::uint64_t bytes = 0;
};

std::optional<std::string> to_file(const std::optional<std::string>& body, const BodyFiles& files,
                                   std::vector<std::string>& written, std::uint64_t& bytes,
                                   std::size_t from = kBodyFileFrom) {
  if (!body || body->size() < from) return std::nullopt;
  written.push_back(files.write(*body));
  bytes += body->size();
  return written.back();
}

void bind_entry(SQLite::Statement& insert, const HistoryEntry& e, const EntryFiles& files) {
  insert.reset();
  insert.clearBindings();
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
  // Bound without a copy: the entry outlives the statement's step.
  static const std::string kEmpty;
  insert.bindNoCopy(15, e.request_body && !files.request ? *e.request_body : kEmpty);
  insert.bindNoCopy(16, e.response_body && !files.response ? *e.response_body : kEmpty);
  bind_optional(insert, 17, files.request);
  bind_optional(insert, 18, files.response);
  insert.bind(19, static_cast<std::int64_t>(files.bytes));
  bind_optional(insert, 20, e.request_file_name);
  insert.bind(21, e.response_body_truncated ? 1 : 0);
  bind_optional(insert, 22, files.response_bytes);
}

}  // namespace

HistoryWriter::HistoryWriter(ConnectionPool& pool, const BodyFiles& files, HistoryBounds bounds,
                             std::function<void(const std::string&)> report)
    : pool_(pool), files_(files), bounds_(bounds), report_(std::move(report)), thread_([this] { run(); }) {}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  room_.notify_all();
  thread_.join();
  for (auto& ready : room_waiters_) ready();
}

void HistoryWriter::queue(std::vector<HistoryEntry> entries, std::shared_ptr<std::promise<Result<void>>> done,
                          Wait wait) {
  // What the entries hold in memory: a body cut to what the history keeps
  // still holds the whole answer's block until it is written, and is not
  // copied into a smaller one on the send's path.
  std::uint64_t bytes = 0;
  for (const auto& entry : entries) {
    bytes += stored_bytes(entry) + slack_of(entry.request_body) + slack_of(entry.response_body) +
             slack_of(entry.response_bytes);
  }
  {
    std::unique_lock lock(mutex_);
    // One batch always gets in, however large.
    if (wait == Wait::for_room) {
      room_.wait(lock, [&] { return ending_ || queued_bytes_ == 0 || queued_bytes_ + bytes <= kMaxQueuedBytes; });
    }
    queued_bytes_ += bytes;
    queue_.push_back({std::move(entries), std::move(done), bytes});
    ++queued_count_;
    // A writer at work or in its window takes this with its batch: waking it
    // costs a send. Long bodies cut the window short.
    if (!writer_waiting_ && queued_bytes_ < kRoomyBytes) return;
  }
  queued_.notify_one();
}

bool HistoryWriter::has_room() {
  std::lock_guard lock(mutex_);
  return ending_ || queued_bytes_ < kRoomyBytes;
}

void HistoryWriter::when_room(std::function<void()> ready) {
  {
    std::lock_guard lock(mutex_);
    if (!ending_ && queued_bytes_ >= kRoomyBytes) {
      room_waiters_.push_back(std::move(ready));
      return;
    }
  }
  ready();
}

void HistoryWriter::flush() {
  // Looked at this often while waiting: a workspace write may be the one that
  // finds the database held, with the writer behind it at the gate.
  constexpr std::chrono::milliseconds kLookAgain{20};
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_count_;
  if (written_count_ >= target) return;
  ++flushing_;
  queued_.notify_one();  // a reader does not wait out the window
  // A read does not wait for a database another program holds on to: it
  // takes the entries still waiting as they are.
  while (written_count_ < target && !pool_.gate().held()) written_.wait_for(lock, kLookAgain);
  --flushing_;
}

std::vector<HistoryEntry> HistoryWriter::waiting(const std::function<bool(const HistoryEntry&)>& keep, bool with_bodies,
                                                 std::size_t limit) {
  std::vector<HistoryEntry> copies;
  std::lock_guard lock(mutex_);
  const auto take = [&](const std::vector<Batch>& batches) {
    for (auto batch = batches.rbegin(); batch != batches.rend() && copies.size() < limit; ++batch) {
      for (auto entry = batch->entries.rbegin(); entry != batch->entries.rend() && copies.size() < limit; ++entry) {
        if (!keep(*entry)) continue;
        if (with_bodies) {
          copies.push_back(*entry);
          continue;
        }
        // The summary only: its bodies may run to many megabytes.
        HistoryEntry& copy = copies.emplace_back();
        copy.id = entry->id;
        copy.request_id = entry->request_id;
        copy.timestamp = entry->timestamp;
        copy.method = entry->method;
        copy.url = entry->url;
        copy.request_headers_json = entry->request_headers_json;
        copy.request_auth_json = entry->request_auth_json;
        copy.request_body_type = entry->request_body_type;
        copy.status_code = entry->status_code;
        copy.status_text = entry->status_text;
        copy.response_headers_json = entry->response_headers_json;
        copy.duration_ms = entry->duration_ms;
        copy.size_bytes = entry->size_bytes;
        copy.response_timestamp = entry->response_timestamp;
      }
    }
  };
  // The queue holds the newer ones, and kept entries go back to its front.
  take(queue_);
  take(writing_);
  return copies;
}

void HistoryWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    writer_waiting_ = true;
    queued_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    writer_waiting_ = false;
    if (queue_.empty()) return;
    queued_.wait_for(lock, kWindow, [this] { return ending_ || flushing_ > 0 || queued_bytes_ >= kRoomyBytes; });
    writing_ = std::move(queue_);
    queue_.clear();
    const bool last_try = ending_;
    lock.unlock();
    bool busy = false;
    Result<void> result = write(writing_, busy);
    // Another connection held the database past the busy timeout: the sends'
    // entries stay queued for the next try, and sends wait for room meanwhile.
    // A caller waiting on its own batch hears the failure.
    const bool again = !result && busy && !last_try;
    lock.lock();
    std::vector<Batch> batches, kept;
    for (auto& batch : writing_) (again && !batch.done ? kept : batches).push_back(std::move(batch));
    writing_.clear();
    // Back in the queue before the lock goes, so that readers never miss them.
    const bool kept_any = !kept.empty();
    queue_.insert(queue_.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    lock.unlock();
    const std::size_t count = batches.size();
    std::uint64_t bytes = 0;
    bool unheard = false;
    for (auto& batch : batches) {
      bytes += batch.bytes;
      if (batch.done) {
        batch.done->set_value(result);
      } else {
        unheard = true;
      }
    }
    if (report_ && kept_any && !waiting_for_database_) {
      report_("sends wait to be filed in the history: " + result.error().message);
    }
    if (!result && unheard && report_) {
      report_("sends could not be filed in the history: " + result.error().message);
    }
    batches.clear();  // the entries' memory goes before the next wait
    lock.lock();
    waiting_for_database_ = kept_any;
    written_count_ += count;
    queued_bytes_ -= bytes;
    written_.notify_all();
    room_.notify_all();
    // A database that answers busy at once is not tried again at once.
    if (kept_any) queued_.wait_for(lock, kBusyPause, [this] { return ending_; });
    std::vector<std::function<void()>> ready;
    if (queued_bytes_ < kRoomyBytes) ready.swap(room_waiters_);
    lock.unlock();
    for (auto& one : ready) one();
    checkpoint();
    lock.lock();
  }
}

void HistoryWriter::connect() {
  if (db_) return;
  db_ = pool_.connect();
  // This connection checkpoints by itself, outside its turn at the gate.
  db_->exec("PRAGMA wal_autocheckpoint = 0");
  sqlite3_wal_hook(
      db_->getHandle(),
      [](void* pages, sqlite3*, const char*, int count) {
        *static_cast<int*>(pages) = count;
        return SQLITE_OK;
      },
      &log_pages_);
  insert_ = std::make_unique<SQLite::Statement>(*db_, kInsert);
  remove_ = std::make_unique<SQLite::Statement>(*db_, "DELETE FROM history WHERE seq <= ?1");
  doomed_files_ = std::make_unique<SQLite::Statement>(
      *db_,
      "SELECT request_body_file, response_body_file, response_bytes_file FROM history "
      "WHERE seq <= ?1 AND (body_file_bytes > 0 OR response_bytes_file IS NOT NULL)");
}

// Passive: it copies what no reader still needs and never blocks a writer.
void HistoryWriter::checkpoint() {
  std::lock_guard database(database_);
  if (!db_ || log_pages_ < kCheckpointPages) return;
  log_pages_ = 0;
  sqlite3_wal_checkpoint_v2(db_->getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

Result<void> HistoryWriter::write(std::vector<Batch>& batches, bool& busy) {
  std::lock_guard database(database_);
  std::vector<std::string> written;  // files of this write, gone again if it fails
  try {
    connect();
    if (!sizes_) load_sizes(*db_);
    // The long bodies first, before the turn at the gate: no writer waits for their bytes.
    std::vector<EntryFiles> files;
    for (const auto& batch : batches) {
      for (const auto& entry : batch.entries) {
        EntryFiles& f = files.emplace_back();
        f.request = to_file(entry.request_body, files_, written, f.bytes);
        f.response = to_file(entry.response_body, files_, written, f.bytes);
        // Bytes go to a file whatever their size: a row holds only text.
        f.response_bytes = to_file(entry.response_bytes, files_, written, f.bytes, 0);
      }
    }
    std::vector<std::string> doomed;
    {
      std::lock_guard turn(pool_.gate());
      SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
      std::vector<std::pair<std::int64_t, std::uint64_t>> added;
      std::size_t n = 0;
      for (const auto& batch : batches) {
        for (const auto& entry : batch.entries) {
          bind_entry(*insert_, entry, files[n++]);
          insert_->exec();
          added.emplace_back(db_->getLastInsertRowid(), stored_bytes(entry));
        }
      }
      insert_->reset();
      insert_->clearBindings();
      for (const auto& [seq, bytes] : added) {
        sizes_->emplace_back(seq, bytes);
        total_bytes_ += bytes;
      }
      doomed = trim();
      transaction.commit();
      pool_.gate().mark_free();
    }
    files_.remove(doomed);
    return {};
  } catch (const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
      const int code = sqlite->getErrorCode() & 0xff;
      busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }
    files_.remove(written);
    // The sizes may no longer match what is stored: read them again next time.
    sizes_.reset();
    total_bytes_ = 0;
    for (auto* statement : {insert_.get(), remove_.get(), doomed_files_.get()}) {
      if (!statement) continue;
      try {
        statement->reset();
        statement->clearBindings();
      } catch (...) {
      }
    }
    return std::unexpected(database_failure(error));
  }
}

void HistoryWriter::load_sizes(SQLite::Database& db) {
  sizes_.emplace();
  total_bytes_ = 0;
  std::vector<std::string> named;
  SQLite::Statement select(db, kStoredBytes);
  while (select.executeStep()) {
    const auto bytes = static_cast<std::uint64_t>(select.getColumn(1).getInt64());
    sizes_->emplace_back(select.getColumn(0).getInt64(), bytes);
    total_bytes_ += bytes;
    for (int column : {2, 3, 4}) {
      if (!select.getColumn(column).isNull()) named.push_back(select.getColumn(column).getString());
    }
  }
  // Files whose rows never committed (a kill in between) or were removed
  // before their files (a kill just after) go now.
  files_.remove_all_but(named);
}

// Oldest first, until both bounds hold; the newest entry always stays.
std::vector<std::string> HistoryWriter::trim() {
  const auto over = [this] {
    return (bounds_.max_entries > 0 && sizes_->size() > bounds_.max_entries) ||
           (bounds_.max_bytes > 0 && total_bytes_ > bounds_.max_bytes);
  };
  std::optional<std::int64_t> last_removed;
  while (sizes_->size() > 1 && over()) {
    last_removed = sizes_->front().first;
    total_bytes_ -= sizes_->front().second;
    sizes_->pop_front();
  }
  std::vector<std::string> doomed;
  if (!last_removed) return doomed;
  doomed_files_->reset();
  doomed_files_->bind(1, *last_removed);
  while (doomed_files_->executeStep()) {
    for (int column : {0, 1, 2}) {
      if (!doomed_files_->getColumn(column).isNull()) doomed.push_back(doomed_files_->getColumn(column).getString());
    }
  }
  doomed_files_->reset();
  remove_->reset();
  remove_->bind(1, *last_removed);
  remove_->exec();
  return doomed;
}

Result<void> HistoryWriter::clear(bool zero_freed) {
  flush();
  std::lock_guard database(database_);
  std::optional<int> zeroing;  // the connection's own setting, put back after
  const auto restore = [&] {
    try {
      if (zeroing) db_->exec("PRAGMA secure_delete = " + std::to_string(*zeroing));
    } catch (...) {
    }
  };
  try {
    connect();
    if (!zero_freed) {
      zeroing = db_->execAndGet("PRAGMA secure_delete").getInt();
      db_->exec("PRAGMA secure_delete = FAST");
    }
    std::lock_guard turn(pool_.gate());
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    db_->exec("DELETE FROM history");
    transaction.commit();
    pool_.gate().mark_free();
    restore();
    files_.remove_all_but({});
    sizes_.emplace();
    total_bytes_ = 0;
    return {};
  } catch (const std::exception& error) {
    restore();
    sizes_.reset();
    return std::unexpected(database_failure(error));
  }
}

}  // namespace quillon::store
