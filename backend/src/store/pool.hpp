// Connections and transactions, private to the store.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/store.hpp"
#include "store/write_gate.hpp"

namespace quillon::store {

class ConnectionPool {
 public:
  // When a commit reaches the disk. full: before it returns, so it survives a
  // kill and a power cut. normal: with write-ahead logging, the commit is in
  // the log file before it returns, so it survives a kill of the process; a
  // power cut may lose the last ones. off: benchmark seeding only.
  enum class Sync { full, normal, off };

  // Pools of one database share `gate`: their writers take turns there.
  ConnectionPool(std::filesystem::path file, Sync sync, std::size_t max_connections, std::shared_ptr<WriteGate> gate);

  WriteGate& gate() { return *gate_; }

  // Opens one connection and sets it up; throws SQLite::Exception on failure.
  std::unique_ptr<SQLite::Database> connect() const;

  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<SQLite::Database> db) : pool_(pool), db_(std::move(db)) {}
    Lease(Lease&&) = default;
    ~Lease();
    SQLite::Database& operator*() { return *db_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<SQLite::Database> db_;
  };

  Lease acquire();
  void give(std::unique_ptr<SQLite::Database> db);

 private:
  std::filesystem::path file_;
  Sync sync_;
  std::size_t max_connections_;
  std::shared_ptr<WriteGate> gate_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<SQLite::Database>> idle_;
  std::size_t open_ = 0;
};

StoreError database_failure(const std::exception& error);

// Runs `work` in one transaction and commits when it succeeds. Writes take the
// write lock up front, so two writers never deadlock upgrading a read lock.
template <class Work>
auto in_transaction(ConnectionPool& pool, bool writes, Work&& work)
    -> decltype(work(std::declval<SQLite::Database&>())) {
  try {
    auto lease = pool.acquire();
    // Released after the transaction ends, committed or rolled back.
    std::unique_lock<WriteGate> turn;
    if (writes) turn = std::unique_lock(pool.gate());
    SQLite::Transaction transaction(
        *lease, writes ? SQLite::TransactionBehavior::IMMEDIATE : SQLite::TransactionBehavior::DEFERRED);
    auto result = work(*lease);
    if (result) transaction.commit();
    if (writes) pool.gate().mark_free();
    return result;
  } catch (const std::exception& error) {
    return std::unexpected(database_failure(error));
  }
}

// One workspace write of a group, its result type erased.
struct WriteJob {
  std::function<bool(SQLite::Database&)> work;    // false: it failed, and its changes go
  std::function<void(const StoreError&)> failed;  // sets its result when the group did not commit
  std::function<void(Mirror&)> follow;            // once committed
  bool rolled_back = false;                       // failed on its own
  bool done = false;
};

template <class Work, class Follow>
auto Store::write_workspace(Work&& work, Follow&& follow_change) -> decltype(work(std::declval<SQLite::Database&>())) {
  using R = decltype(work(std::declval<SQLite::Database&>()));
  std::optional<R> result;
  WriteJob job;
  job.work = [&](SQLite::Database& db) {
    result.emplace(work(db));
    return result->has_value();
  };
  job.failed = [&](const StoreError& error) { result.emplace(std::unexpected(error)); };
  job.follow = [&](Mirror& mirror) {
    if constexpr (std::is_void_v<typename R::value_type>) {
      follow_change(mirror);
    } else {
      follow_change(mirror, **result);
    }
  };
  run_in_group(job);
  if (!*result && (result->error().fault == Fault::failed || result->error().fault == Fault::disk_full ||
                   result->error().fault == Fault::held)) {
    std::unique_lock lock(mirror_mutex_);
    mirror_stale_ = true;
  }
  return std::move(*result);
}

inline StoreError not_found(std::string message) { return {Fault::not_found, std::move(message)}; }
inline StoreError bad_reference(std::string message) { return {Fault::bad_reference, std::move(message)}; }
inline StoreError invalid(std::string message) { return {Fault::invalid, std::move(message)}; }

// Binds an optional text: none as SQL NULL.
inline void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind(index);
  }
}

inline std::optional<std::string> optional_text(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

}  // namespace quillon::store
