#include "store/migrations.hpp"

#include <array>
#include <string>

namespace quillon::store {

namespace {

// Each entry moves the schema one version up; never edit one that has shipped,
// append a new one. The schema version lives in PRAGMA user_version.
constexpr std::array<const char*, 4> kMigrations = {
    // 1: the first release.
    R"sql(
CREATE TABLE collections (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  parent_id TEXT REFERENCES collections(id) DEFERRABLE INITIALLY DEFERRED,
  headers_json TEXT NOT NULL,
  query_params_json TEXT NOT NULL,
  auth_json TEXT NOT NULL,
  variables_json TEXT NOT NULL,
  inherit_headers INTEGER NOT NULL,
  inherit_query_params INTEGER NOT NULL,
  inherit_auth INTEGER NOT NULL,
  inherit_variables INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX collections_by_parent ON collections(parent_id);

CREATE TABLE requests (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  collection_id TEXT REFERENCES collections(id) DEFERRABLE INITIALLY DEFERRED,
  name TEXT NOT NULL,
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  headers_json TEXT NOT NULL,
  query_params_json TEXT NOT NULL,
  body_type TEXT NOT NULL,
  auth_json TEXT NOT NULL,
  inherit_headers INTEGER NOT NULL,
  inherit_query_params INTEGER NOT NULL,
  inherit_auth INTEGER NOT NULL,
  skipped_collection_ids_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  body TEXT NOT NULL
);
CREATE INDEX requests_by_collection ON requests(collection_id, seq);

CREATE TABLE environments (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  is_active INTEGER NOT NULL,
  variables_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;

-- The bodies come last so that a listing without them never reads their pages.
CREATE TABLE history (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  request_id TEXT,
  timestamp TEXT NOT NULL,
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  request_headers_json TEXT NOT NULL,
  request_auth_json TEXT NOT NULL,
  request_body_type TEXT NOT NULL,
  status_code INTEGER NOT NULL,
  status_text TEXT NOT NULL,
  response_headers_json TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  size_bytes INTEGER NOT NULL,
  response_timestamp TEXT NOT NULL,
  request_body TEXT NOT NULL,
  response_body TEXT NOT NULL
);
CREATE INDEX history_by_request ON history(request_id, seq);
)sql",
    // 2: a binary body's file name, and whether the response body was cut.
    // Both are read only with the bodies, so they may come after them.
    R"sql(
ALTER TABLE history ADD COLUMN request_file_name TEXT;
ALTER TABLE history ADD COLUMN response_body_truncated INTEGER NOT NULL DEFAULT 0;
)sql",
    // 3: long history bodies in files beside the database, named here; the
    // bytes bound counts their sizes.
    R"sql(
ALTER TABLE history ADD COLUMN request_body_file TEXT;
ALTER TABLE history ADD COLUMN response_body_file TEXT;
ALTER TABLE history ADD COLUMN body_file_bytes INTEGER NOT NULL DEFAULT 0;
)sql",
    // 4: the exact bytes of a response body that is not text, in a file of
    // their own named here; body_file_bytes counts them too.
    R"sql(
ALTER TABLE history ADD COLUMN response_bytes_file TEXT;
)sql",
};

}  // namespace

int latest_version() { return static_cast<int>(kMigrations.size()); }

Result<int> migrate(SQLite::Database& db) {
  try {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > latest_version()) {
      return std::unexpected(StoreError{Fault::failed, "the database has schema version " + std::to_string(version) +
                                                           ", newer than this service knows (" +
                                                           std::to_string(latest_version()) + ")"});
    }
    for (int next = version; next < latest_version(); ++next) {
      db.exec(kMigrations[static_cast<std::size_t>(next)]);
      // PRAGMA takes no bound parameters; the value is our own integer.
      db.exec("PRAGMA user_version = " + std::to_string(next + 1));
    }
    transaction.commit();
    return latest_version();
  } catch (const std::exception& error) {
    return std::unexpected(StoreError{Fault::failed, error.what()});
  }
}

}  // namespace quillon::store
