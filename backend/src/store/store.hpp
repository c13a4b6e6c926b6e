// The workspace database: the only code that speaks SQL. Every call is one
// transaction; a write returns only after its commit is on disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quillon/pieces.hpp"
#include "store/records.hpp"

namespace SQLite {
class Database;
}

namespace quillon::store {

enum class Fault {
  not_found,      // the record the call is about does not exist
  bad_reference,  // the call names another record that does not exist
  invalid,        // the change would break the data (a collection under its own subtree)
  failed,         // the database failed
  disk_full,      // the disk holding the database is full; the change was not made
  held,           // another program held the database past the wait; the change was not made
};

struct StoreError {
  Fault fault;
  std::string message;
};

template <class T>
using Result = std::expected<T, StoreError>;

// The caller's wire form of a request, made once per change and kept with it.
using RenderRequest = std::function<std::string(const SavedRequest&)>;
// Receives a request and its rendered form (empty without a renderer).
using RequestVisit = std::function<void(const SavedRequest&, std::string_view rendered)>;

// The wire forms the listings are kept in: each row is written once when it
// changes, and a listing is the rows' texts as they stand.
struct ListingForms {
  RenderRequest request;
  // A collection's text before and after its requests (the list between them).
  std::function<std::string(const Collection&)> collection_start, collection_end;
  std::function<std::string(const Environment&)> environment;
};

// How much history is kept; past either bound the oldest entries go. 0: no bound.
struct HistoryBounds {
  std::size_t max_entries = 10000;
  std::uint64_t max_bytes = 256ull * 1024 * 1024;  // of the entries' texts: URL, headers, bodies
};

// A history entry queued longer ago than this is on disk, so that a kill of
// the process loses only the entries of its last moments.
inline constexpr std::chrono::milliseconds kHistoryDurableWithin{200};

struct StoreOptions {
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  // New record ids; random UUIDs unless a test fixes them.
  std::function<std::string()> new_id;
  // Off only to seed benchmark data quickly; the service always syncs.
  bool sync_every_commit = true;
  // Connections open at once; reads run side by side, writes take turns.
  std::size_t max_connections = 8;
  // Renders each request once when it changes, for listings to copy as is.
  RenderRequest render_request;
  // Keeps the listings' texts from the start (see Store::keep_listings).
  std::optional<ListingForms> listing_forms;
  HistoryBounds history_bounds;
  // Told when queued history entries could not be written (no caller waits for them).
  std::function<void(const std::string&)> report_history_failure;
};

class BodyFiles;
class ConnectionPool;
class HistoryWriter;
class Mirror;
class SpaceReserve;
struct WriteJob;

// Receives every collection in creation order, each followed by its requests
// in creation order, without copying the workspace into lists. A visitor must
// not call back into the store.
class CollectionVisitor {
 public:
  virtual ~CollectionVisitor() = default;
  // `collection` has no requests filled in and stays valid until collection_end.
  virtual void collection_start(const Collection& collection) = 0;
  virtual void request(const SavedRequest& request, std::string_view rendered) = 0;
  virtual void collection_end(const Collection& collection) = 0;
};

class Store {
 public:
  // Opens or creates the database file and brings its schema up to date.
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path& file, StoreOptions options = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  static int latest_schema_version();
  Result<int> schema_version();

  // Collections, each with its requests.
  Result<std::vector<Collection>> list_collections();
  Result<void> visit_collections(CollectionVisitor& visitor);
  Result<Collection> create_collection(const std::string& name, const std::optional<std::string>& parent_id);
  Result<Collection> update_collection(const std::string& id, const CollectionChanges& changes);
  // Takes the collection's whole subtree and all their requests with it.
  Result<void> delete_collection(const std::string& id);
  // Answers the collection with all its requests.
  Result<Collection> add_request_to_collection(const std::string& collection_id, RequestChanges fields);

  // Changes whenever a collection or request changes: a listing written at one
  // value still holds while the value stays the same.
  Result<std::uint64_t> workspace_version();

  // Keeps the listings' texts from now on, every row rendered with `forms`.
  Result<void> keep_listings(ListingForms forms);
  bool keeps_listings();
  // The JSON lists of the collections (each with its requests), of the
  // requests and of the environments, as of the last write that returned.
  // Only once keep_listings() has succeeded.
  Result<TextPieces> collections_listing();
  Result<TextPieces> requests_listing();
  Result<TextPieces> environments_listing();

  // Saved requests. On a create, absent fields take the record's defaults.
  Result<std::vector<SavedRequest>> list_requests();
  Result<void> visit_requests(const RequestVisit& visit);
  Result<SavedRequest> create_request(const RequestChanges& fields);
  Result<SavedRequest> update_request(const std::string& id, const RequestChanges& changes);
  Result<void> delete_request(const std::string& id);

  // Environments; at most one is active at any time.
  Result<std::vector<Environment>> list_environments();
  Result<Environment> create_environment(const EnvironmentChanges& fields);
  Result<Environment> update_environment(const std::string& id, const EnvironmentChanges& changes);
  Result<void> delete_environment(const std::string& id);
  Result<void> activate_environment(const std::string& id);
  Result<void> deactivate_environments();

  // The global variables: the JSON text of their list, "[]" until first set.
  Result<std::string> global_variables_json();
  Result<void> set_global_variables_json(const std::string& json);

  // History, newest first. Every read and the clear see each entry filed
  // before them, queued ones included.
  Result<std::vector<HistoryEntry>> list_history(const HistoryQuery& query);
  Result<HistoryEntry> get_history_entry(const std::string& id);
  // For an answer that reads them a piece at a time: first the entries still
  // waiting to be filed (their bodies in memory), then the database's rows
  // with the long bodies and the bytes left in their files, opened. `after`
  // continues a listing past the row of that seq. The waiting ones are taken
  // before the rows are read, so one written meanwhile can be in both.
  std::vector<HistoryEntry> waiting_history(const HistoryQuery& query);
  Result<std::vector<HistoryEntry>> open_history(const HistoryQuery& query, std::optional<std::int64_t> after = {});
  Result<HistoryEntry> open_history_entry(const std::string& id);
  // Files an entry without waiting for the database or for room in the queue
  // (a send asks for room before it goes out): it is written moments later,
  // so a kill of the process can lose the last ones. Fills in an empty id and
  // timestamp.
  void queue_history_entry(HistoryEntry entry);
  // Whether the entries waiting to be written hold less than a long body: a
  // send goes out only then, so that its body and the ones being written are
  // not held at once.
  bool has_history_room();
  // Runs `ready` once there is room, without waiting for it: at once here, or
  // later on the history's writer thread. It must not block.
  void when_history_room(std::function<void()> ready);
  // Whether another program held the database at the last try to write to it.
  bool history_held();
  // The same, returning once written: it then survives a kill of the process,
  // but skips the disk sync that workspace writes wait for.
  Result<HistoryEntry> add_history_entry(HistoryEntry entry);
  Result<void> add_history_entries(std::vector<HistoryEntry> entries);
  Result<void> clear_history();

 private:
  Store(std::unique_ptr<ConnectionPool> pool, StoreOptions options);
  std::string now_text() const;
  std::string new_id() const;

  // The one way collections and requests change: under writing_, in one write
  // transaction, and the mirror follows only a committed change. When it cannot
  // follow, or a database failure leaves unclear whether the change committed,
  // it reloads before the next read. `follow_change` gets the mirror and, for a
  // non-void result, the committed value. Defined in pool.hpp.
  //
  // Writes that arrive while another commits are committed together, each in
  // a savepoint of its own: one disk sync serves them all, a write that fails
  // leaves the others as they are, and none returns before the commit is on disk.
  template <class Work, class Follow>
  auto write_workspace(Work&& work, Follow&& follow_change) -> decltype(work(std::declval<SQLite::Database&>()));
  void run_in_group(WriteJob& job);
  void commit_group(const std::vector<WriteJob*>& group);
  void follow(const std::function<void(Mirror&)>& change);
  Result<std::shared_lock<std::shared_mutex>> read_mirror();
  template <class List>
  Result<TextPieces> listing(List&& list);

  std::unique_ptr<ConnectionPool> pool_;
  std::unique_ptr<ConnectionPool> history_pool_;  // one connection, for filing sends
  StoreOptions options_;
  std::mutex writing_;
  std::mutex group_mutex_;
  std::condition_variable group_done_;
  std::vector<WriteJob*> group_queue_;  // waiting for the next commit
  bool group_leading_ = false;          // a caller commits a group now
  std::shared_mutex mirror_mutex_;
  std::unique_ptr<Mirror> mirror_;
  bool mirror_stale_ = false;
  std::unique_ptr<SpaceReserve> reserve_;          // given up for a history clear on a full disk
  std::unique_ptr<BodyFiles> body_files_;          // long history bodies
  std::unique_ptr<HistoryWriter> history_writer_;  // last: it ends before the pools
};

// ISO 8601 in UTC with milliseconds: 2024-05-01T12:30:45.123Z.
std::string iso_timestamp(std::chrono::system_clock::time_point time);
std::string random_uuid();

}  // namespace quillon::store
