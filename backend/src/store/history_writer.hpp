// Files history entries off the caller's path: entries wait in a queue that
// one thread writes through statements prepared once, one transaction for
// what a short window gathers, and keeps the history within its bounds. An
// entry is on disk within kHistoryDurableWithin of its queueing: the window
// and a turn at the write gate are far shorter. Readers call flush() first and
// add the entries still waiting (waiting()), so a read always sees every entry
// queued before it, also while another program holds the database. Private to
// the store.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/store.hpp"

namespace quillon::store {

class BodyFiles;
class ConnectionPool;

class HistoryWriter {
 public:
  HistoryWriter(ConnectionPool& pool, const BodyFiles& files, HistoryBounds bounds,
                std::function<void(const std::string&)> report);
  ~HistoryWriter();  // writes what is queued, then ends
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Whether a queueing that would pass kMaxQueuedBytes waits for room first.
  // A send never does: it asked for room before it went out (when_room), so
  // what it adds is bounded by the sends in flight, and it may be on a thread
  // that serves other clients.
  enum class Wait { for_room, never };

  // Queues entries (ids and timestamps filled in); with `done`, it learns
  // whether they were written. With Wait::for_room, while the entries waiting
  // hold more than kMaxQueuedBytes it first waits for room, so that entries
  // filed faster than the disk cannot pile up bodies in memory.
  void queue(std::vector<HistoryEntry> entries, std::shared_ptr<std::promise<Result<void>>> done = nullptr,
             Wait wait = Wait::for_room);
  // Whether the entries waiting hold less than kRoomyBytes.
  bool has_room();
  // Runs `ready` once has_room() holds: here when it does at once, else on
  // the writer's thread as it frees room. It must not block.
  void when_room(std::function<void()> ready);
  // Returns once every entry queued before the call is written (or failed),
  // or at once while another program holds the database.
  void flush();
  // Copies of the entries queued or being written, newest first: those that
  // `keep` takes, at most `limit` of them, with their bodies only when
  // `with_bodies`. A reader joins them to what it reads from the database,
  // where an entry may also be by then.
  std::vector<HistoryEntry> waiting(const std::function<bool(const HistoryEntry&)>& keep, bool with_bodies,
                                    std::size_t limit);
  // Every entry written so far goes. Unless `zero_freed`, the freed pages are
  // not overwritten, which SQLite would otherwise do through its log: a page
  // of log per page of history, more than a full disk has.
  Result<void> clear(bool zero_freed = true);

 private:
  static constexpr std::uint64_t kMaxQueuedBytes = 32ull << 20;
  static constexpr std::uint64_t kRoomyBytes = 16ull << 20;
  // Gathers the sends that follow the first into its transaction.
  static constexpr std::chrono::milliseconds kWindow{5};
  // Log pages past which the writer checkpoints, after its turn at the gate,
  // so that no writer waits behind the copy.
  static constexpr int kCheckpointPages = 1000;
  static constexpr std::chrono::milliseconds kBusyPause{100};

  struct Batch {
    std::vector<HistoryEntry> entries;
    std::shared_ptr<std::promise<Result<void>>> done;
    std::uint64_t bytes = 0;
  };

  void run();
  void connect();
  // `busy`: it failed because another connection held the database.
  Result<void> write(std::vector<Batch>& batches, bool& busy);
  void load_sizes(SQLite::Database& db);
  // Removes the oldest rows past the bounds; answers the names of their files.
  std::vector<std::string> trim();
  void checkpoint();

  ConnectionPool& pool_;
  const BodyFiles& files_;
  HistoryBounds bounds_;
  std::function<void(const std::string&)> report_;

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable written_;
  std::condition_variable room_;
  std::uint64_t queued_bytes_ = 0;  // of the batches queued and not yet written
  std::vector<Batch> queue_;
  // Being written: the writer reads it unlocked, and only it changes it, under mutex_.
  std::vector<Batch> writing_;
  std::uint64_t queued_count_ = 0;   // batches queued since start
  std::uint64_t written_count_ = 0;  // of those, written or failed
  bool ending_ = false;
  bool writer_waiting_ = false;
  std::size_t flushing_ = 0;           // readers waiting for the writer
  bool waiting_for_database_ = false;  // the last try kept its entries; the writer's own
  std::vector<std::function<void()>> room_waiters_;

  // Only under database_: the writer's connection, statement and sizes.
  std::mutex database_;
  std::unique_ptr<SQLite::Database> db_;
  std::unique_ptr<SQLite::Statement> insert_;
  std::unique_ptr<SQLite::Statement> remove_;
  std::unique_ptr<SQLite::Statement> doomed_files_;
  int log_pages_ = 0;  // in the write-ahead log after the last commit
  std::optional<std::deque<std::pair<std::int64_t, std::uint64_t>>> sizes_;  // seq, bytes; oldest first
  std::uint64_t total_bytes_ = 0;

  std::thread thread_;
};

}  // namespace quillon::store
