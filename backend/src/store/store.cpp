/*
 * Opens the store. It makes the database file private and builds two connection pools over it that
 * share one write gate. It then switches to write-ahead logging, migrates, and loads the mirror
 * before the connection goes back to a pool. Workspace reads go through read_mirror, which reloads
 * the mirror under the writers' lock whenever a failed write or mirror change marked it stale.
 * Connections are leased and handed back by the lease's destructor. SQLite's busy wait tells the
 * gate when another program holds the database. Ids, timestamps and the global variables setting
 * are also handled here.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

#include <sqlite3.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "store/body_files.hpp"
#include "store/history_writer.hpp"
#include "store/migrations.hpp"
#include "store/mirror.hpp"
#include "store/pool.hpp"
#include "store/space_reserve.hpp"

namespace quillon::store {

// ---- connections --------------------------------------------------------------

ConnectionPool::ConnectionPool(std::filesystem::path file, Sync sync, std::size_t max_connections,
                               std::shared_ptr<WriteGate> gate)
    : file_(std::move(file)),
      sync_(sync),
      max_connections_(std::max<std::size_t>(1, max_connections)),
      gate_(std::move(gate)) {}

namespace {

// SQLite's wait for a database another connection holds, which also tells the
// gate that another program holds it: tries 10 ms apart, for 10 s in all.
int wait_while_held(void* gate, int tries) {
  // `tries` counts calls in the current wait, so 0 starts the clock and marks the gate held. After
  // 10 s, returning 0 makes SQLite give up with SQLITE_BUSY.
  constexpr std::chrono::seconds kWait{10};
  // thread_local gives each thread its own start time, so waits on different threads do not reset
  // one another.
  thread_local std::chrono::steady_clock::time_point since;
  if (tries == 0) {
    since = std::chrono::steady_clock::now();
    static_cast<WriteGate*>(gate)->mark_held();
  }
  if (std::chrono::steady_clock::now() - since >= kWait) return 0;
  sqlite3_sleep(10);
  return 1;
}

}  // namespace

std::unique_ptr<SQLite::Database> ConnectionPool::connect() const {
  auto db = std::make_unique<SQLite::Database>(file_.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_NOMUTEX);
  // The busy handler gets the pool's gate, which the pool keeps alive through its shared pointer.
  sqlite3_busy_handler(db->getHandle(), wait_while_held, gate_.get());
  // SQLite turns foreign keys off for each new connection, so every connection sets them on
  // itself.
  db->exec("PRAGMA foreign_keys = ON");
  switch (sync_) {
    case Sync::full: db->exec("PRAGMA synchronous = FULL"); break;
    case Sync::normal: db->exec("PRAGMA synchronous = NORMAL"); break;
    case Sync::off: db->exec("PRAGMA synchronous = OFF"); break;
  }
  return db;
}

// Prefers an idle connection. If there is none and fewer than max_connections_ are open, it opens
// one. Otherwise it waits for give.
ConnectionPool::Lease ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(db));
    }
    if (open_ < max_connections_) {
      // open_ is raised before connecting and the lock is dropped, so a slow open does not hold up
      // other threads. It is lowered again if connect throws.
      ++open_;
      lock.unlock();
      try {
        return Lease(*this, connect());
      } catch (...) {
        lock.lock();
        --open_;
        throw;
      }
    }
    // After waking, the loop checks again, because another thread may have taken the connection
    // first.
    available_.wait(lock);
  }
}

void ConnectionPool::give(std::unique_ptr<SQLite::Database> db) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(db));
  }
  // Notifies after the lock is released, so the woken waiter can take the mutex at once.
  available_.notify_one();
}

ConnectionPool::Lease::~Lease() {
  // A moved-from lease holds no connection and gives nothing back.
  if (db_) pool_.give(std::move(db_));
}

StoreError database_failure(const std::exception& error) {
  // SQLite's messages name no bound values, so they are safe to pass on.
  std::string message = std::string("database error: ") + error.what();
  // Only SQLiteCpp exceptions carry a code, so any other exception falls through to Fault::failed.
  if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
    if (sqlite->getErrorCode() == SQLITE_FULL) return {Fault::disk_full, std::move(message)};
    // The service's own writers take turns at the gate: only a connection
    // outside it, another program's, keeps one waiting this long.
    if ((sqlite->getErrorCode() & 0xff) == SQLITE_BUSY) return {Fault::held, std::move(message)};
  }
  // Every other code is Fault::failed, which write_workspace treats as leaving the mirror stale,
  // just as it treats disk_full and held.
  return {Fault::failed, std::move(message)};
}

// ---- opening ------------------------------------------------------------------

namespace {

std::expected<void, std::string> create_private_file(const std::filesystem::path& file) {
  // Without O_EXCL an existing file is opened too. The mode given to open applies only on
  // creation, hence the fchmod below.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + file.string() + ": " + std::strerror(errno));
  // The workspace holds credentials: only the user may read it (SQLite gives its
  // log files the same mode).
  int changed = ::fchmod(fd, 0600);
  // errno is saved before close can change it.
  int saved = errno;
  ::close(fd);
  if (changed != 0) return std::unexpected("cannot restrict " + file.string() + ": " + std::strerror(saved));
  return {};
}

}  // namespace

Store::Store(std::unique_ptr<ConnectionPool> pool, StoreOptions options)
    : pool_(std::move(pool)), options_(std::move(options)), mirror_(std::make_unique<Mirror>(options_.render_request)) {
  // new_id falls back to random_uuid. Listing forms, when given, are set before any load, so the
  // first load renders with them.
  if (!options_.new_id) options_.new_id = random_uuid;
  if (options_.listing_forms) mirror_->set_forms(*options_.listing_forms);
}

Store::~Store() = default;

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& file, StoreOptions options) {
  if (auto created = create_private_file(file); !created) {
    return std::unexpected(StoreError{Fault::failed, created.error()});
  }
  using Sync = ConnectionPool::Sync;
  auto gate = std::make_shared<WriteGate>();
  // With sync_every_commit, workspace commits sync fully and history commits use normal. Without
  // it, both pools skip syncing.
  auto pool = std::make_unique<ConnectionPool>(file, options.sync_every_commit ? Sync::full : Sync::off,
                                               options.max_connections, gate);
  // History filing waits for no disk sync: it sits on the path of every proxied
  // send, and an entry lost to a power cut is no workspace data lost.
  auto history_pool =
      std::make_unique<ConnectionPool>(file, options.sync_every_commit ? Sync::normal : Sync::off, 1, gate);
  try {
    auto db = pool->connect();
    std::string mode = db->execAndGet("PRAGMA journal_mode = WAL").getString();
    if (mode != "wal") {
      return std::unexpected(StoreError{Fault::failed, "cannot use write-ahead logging on " + file.string()});
    }
    if (auto migrated = migrate(*db); !migrated) {
      return std::unexpected(StoreError{Fault::failed, file.string() + ": " + migrated.error().message});
    }
    auto store = std::unique_ptr<Store>(new Store(std::move(pool), std::move(options)));
    store->history_pool_ = std::move(history_pool);
    store->reserve_ = std::make_unique<SpaceReserve>(file.string() + ".reserve");
    // ensure fails quietly, so opening goes on without a reserve on a full disk.
    store->reserve_->ensure();
    store->body_files_ = std::make_unique<BodyFiles>(file.parent_path() / kBodyFolder);
    if (!store->body_files_->prepare()) {
      return std::unexpected(
          StoreError{Fault::failed, "cannot create the folder of history bodies beside " + file.string()});
    }
    store->history_writer_ =
        std::make_unique<HistoryWriter>(*store->history_pool_, *store->body_files_, store->options_.history_bounds,
                                        store->options_.report_history_failure);
    // The mirror is loaded before the store is returned, so no other thread can reach it yet.
    store->mirror_->load(*db);
    // The setup connection becomes an idle connection for later leases.
    store->pool_->give(std::move(db));
    return store;
  } catch (const std::exception& error) {
    return std::unexpected(
        StoreError{Fault::failed, "cannot open the database " + file.string() + ": " + error.what()});
  }
}

// Runs a mirror change under the exclusive lock. A change that throws may leave the mirror half
// changed, so it is marked stale and the next read reloads it.
void Store::follow(const std::function<void(Mirror&)>& change) {
  std::unique_lock lock(mirror_mutex_);
  try {
    change(*mirror_);
  } catch (...) {
    mirror_stale_ = true;
  }
}

// The fast path returns a shared lock when the mirror is current. Otherwise it takes writing_ and
// then the exclusive lock, reloads in a read transaction, and loops back for a shared lock. A
// failed reload returns the error and leaves the mirror stale.
Result<std::shared_lock<std::shared_mutex>> Store::read_mirror() {
  for (;;) {
    std::shared_lock lock(mirror_mutex_);
    if (!mirror_stale_) return lock;
    lock.unlock();
    // Same lock order as the writers: writing_, then the mirror.
    std::lock_guard writing(writing_);
    std::unique_lock exclusive(mirror_mutex_);
    // Another reader may have reloaded while this one waited for the locks.
    if (!mirror_stale_) continue;
    auto reloaded = in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<void> {
      mirror_->load(db);
      return {};
    });
    if (!reloaded) return std::unexpected(reloaded.error());
    mirror_stale_ = false;
  }
}

// Sets the forms and reloads at once, so every row is rendered with them. A failed load marks the
// mirror stale so the next read tries again.
Result<void> Store::keep_listings(ListingForms forms) {
  std::lock_guard writing(writing_);
  std::unique_lock exclusive(mirror_mutex_);
  mirror_->set_forms(std::move(forms));
  auto loaded = in_transaction(*pool_, false, [&](SQLite::Database& db) -> Result<void> {
    mirror_->load(db);
    return {};
  });
  mirror_stale_ = !loaded;
  return loaded;
}

bool Store::keeps_listings() {
  std::shared_lock lock(mirror_mutex_);
  return mirror_->keeps_listings();
}

template <class List>
Result<TextPieces> Store::listing(List&& list) {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  // A mirror without listings answers Fault::failed rather than an empty text.
  if (!mirror_->keeps_listings()) return std::unexpected(StoreError{Fault::failed, "the listings are not kept"});
  return list(*mirror_);
}

Result<TextPieces> Store::collections_listing() {
  return listing([](const Mirror& mirror) { return mirror.collections_listing(); });
}

Result<TextPieces> Store::requests_listing() {
  return listing([](const Mirror& mirror) { return mirror.requests_listing(); });
}

Result<TextPieces> Store::environments_listing() {
  return listing([](const Mirror& mirror) { return mirror.environments_listing(); });
}

Result<std::uint64_t> Store::workspace_version() {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  return mirror_->version();
}

int Store::latest_schema_version() { return latest_version(); }

// Reads the database's user_version in a read transaction.
Result<int> Store::schema_version() {
  return in_transaction(
      *pool_, false, [](SQLite::Database& db) -> Result<int> { return db.execAndGet("PRAGMA user_version").getInt(); });
}

// ---- ids and time -------------------------------------------------------------

std::string iso_timestamp(std::chrono::system_clock::time_point time) {
  // Floors to milliseconds, then splits into whole seconds for gmtime_r and the remainder for the
  // fraction. Before 1970 the remainder is negative: for -250 ms the seconds floor to -1 and the
  // fraction -250 becomes 750, giving 1969-12-31T23:59:59.750Z.
  auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
  std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(millis));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  auto fraction = (millis.time_since_epoch() % std::chrono::seconds(1)).count();
  if (fraction < 0) fraction += 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(fraction));
  return text;
}

std::string random_uuid() {
  // One generator is shared by every caller, so calls take turns under the mutex.
  static std::mutex mutex;
  static boost::uuids::random_generator generator;
  std::lock_guard lock(mutex);
  return boost::uuids::to_string(generator());
}

std::string Store::now_text() const { return iso_timestamp(options_.clock()); }
std::string Store::new_id() const { return options_.new_id(); }

// ---- global variables ---------------------------------------------------------

Result<std::string> Store::global_variables_json() {
  return in_transaction(*pool_, false, [](SQLite::Database& db) -> Result<std::string> {
    SQLite::Statement select(db, "SELECT value FROM settings WHERE key = 'global_variables'");
    // A missing row reads as an empty list.
    if (!select.executeStep()) return std::string(kEmptyListJson);
    return select.getColumn(0).getString();
  });
}

Result<void> Store::set_global_variables_json(const std::string& json) {
  // Writes the setting through the gate with the write lock but not through write_workspace, so
  // the mirror is left as it is. The upsert inserts the row the first time and replaces its value
  // after that.
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<void> {
    SQLite::Statement upsert(db,
                             "INSERT INTO settings (key, value) VALUES ('global_variables', ?1) "
                             "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, json);
    upsert.exec();
    return {};
  });
}

}  // namespace quillon::store
