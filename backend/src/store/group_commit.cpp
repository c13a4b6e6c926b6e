// Workspace writes committed in groups: the caller that finds no commit under
// way commits every write queued by then, its own first; the others wait for
// it. A lone write waits for nothing, and writes that arrive during a commit
// share the next one's disk sync.
#include "store/mirror.hpp"
#include "store/pool.hpp"

namespace quillon::store {

void Store::run_in_group(WriteJob& job) {
  std::unique_lock lock(group_mutex_);
  group_queue_.push_back(&job);
  group_done_.wait(lock, [&] { return job.done || !group_leading_; });
  if (job.done) return;
  group_leading_ = true;
  std::vector<WriteJob*> group = std::move(group_queue_);
  group_queue_.clear();
  lock.unlock();
  commit_group(group);
  lock.lock();
  for (auto* member : group) member->done = true;
  group_leading_ = false;
  lock.unlock();
  group_done_.notify_all();
}

void Store::commit_group(const std::vector<WriteJob*>& group) {
  std::lock_guard writing(writing_);
  try {
    auto lease = pool_->acquire();
    auto& db = *lease;
    std::unique_lock turn(pool_->gate());
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (auto* job : group) {
      db.exec("SAVEPOINT write");
      bool kept = false;
      try {
        kept = job->work(db);
      } catch (const std::exception& error) {
        job->failed(database_failure(error));
      }
      if (!kept) {
        job->rolled_back = true;
        db.exec("ROLLBACK TO write");
      }
      db.exec("RELEASE write");
    }
    transaction.commit();
    pool_->gate().mark_free();
  } catch (const std::exception& error) {
    // Nothing of the group is known to be stored: each write that had not
    // failed on its own fails with the database's error.
    for (auto* job : group) {
      if (!job->rolled_back) job->failed(database_failure(error));
    }
    return;
  }
  follow([&](Mirror& mirror) {
    for (auto* job : group) {
      if (!job->rolled_back) job->follow(mirror);
    }
  });
}

}  // namespace quillon::store
