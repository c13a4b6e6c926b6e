/*
 * Reads and writes saved requests. Each write runs its SQL through write_workspace, and once the
 * group has committed, its follow step puts the resulting record into the mirror, so the mirror
 * changes only after the database does. Row lookups and the insert are shared with the other store
 * files through rows.hpp. kRequestColumns drives the binding and the reading, so INSERT, UPDATE
 * and SELECT agree on column order. Listings read the mirror alone, which read_mirror first
 * reloads if it was marked stale.
 */
#include <string>

#include "store/mirror.hpp"
#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

// Copies each present member of `changes` onto `request`, and absent members keep their value. For
// collection_id, the outer optional says whether it changes and the inner one gives the new value,
// so a present empty one makes the request loose. The id, the times and seq are never touched
// here.
void apply(SavedRequest& request, const RequestChanges& changes) {
  auto take = [](std::string& field, const std::optional<std::string>& value) {
    if (value) field = *value;
  };
  take(request.name, changes.name);
  take(request.method, changes.method);
  take(request.url, changes.url);
  take(request.headers_json, changes.headers_json);
  take(request.query_params_json, changes.query_params_json);
  take(request.body, changes.body);
  take(request.body_type, changes.body_type);
  take(request.auth_json, changes.auth_json);
  take(request.skipped_collection_ids_json, changes.skipped_collection_ids_json);
  if (changes.collection_id) request.collection_id = *changes.collection_id;
  if (changes.inherit_headers) request.inherit_headers = *changes.inherit_headers;
  if (changes.inherit_query_params) request.inherit_query_params = *changes.inherit_query_params;
  if (changes.inherit_auth) request.inherit_auth = *changes.inherit_auth;
}

// A loose request (none) passes without a query. Otherwise the collection must exist as seen
// inside the caller's transaction, or the result is bad_reference.
Result<void> check_collection(SQLite::Database& db, const std::optional<std::string>& collection_id) {
  if (collection_id && !collection_exists(db, *collection_id)) {
    return std::unexpected(bad_reference("The collectionId '" + *collection_id + "' names no collection."));
  }
  return {};
}

}  // namespace

// Expects a row selected with kRequestSelect: the table's columns in order, then seq.
SavedRequest read_request(const SQLite::Statement& row) { return read_columns(row, kRequestColumns); }

// Runs inside the caller's transaction. A missing id gives not_found rather than an exception.
Result<SavedRequest> find_request(SQLite::Database& db, const std::string& id) {
  SQLite::Statement select(db, "SELECT " + kRequestSelect + " FROM requests WHERE id = ?1");
  select.bind(1, id);
  if (!select.executeStep()) return std::unexpected(not_found("No saved request has the id '" + id + "'."));
  return read_request(select);
}

// Starts from SavedRequest's defaults and lays `fields` over them, then sets the id and both times
// itself, so `fields` cannot choose them.
Result<SavedRequest> insert_request(SQLite::Database& db, const RequestChanges& fields, const std::string& id,
                                    const std::string& now) {
  SavedRequest request;
  apply(request, fields);
  request.id = id;
  request.created_at = now;
  request.updated_at = now;
  // The collection is checked before the INSERT, so an unknown collection id returns bad_reference
  // with nothing written.
  if (auto ok = check_collection(db, request.collection_id); !ok) return std::unexpected(ok.error());
  SQLite::Statement insert(db, insert_sql("requests", kRequestColumns));
  bind_columns(insert, kRequestColumns, request);
  insert.exec();
  // seq is not a bound column. The rowid SQLite gave this insert becomes the record's seq.
  request.seq = db.getLastInsertRowid();
  return request;
}

// The shared lock held in `reading` lasts until return, so no mirror change lands in the middle of
// the visit. The visitor runs under that lock.
Result<void> Store::visit_requests(const RequestVisit& visit) {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  mirror_->visit_requests(visit);
  return {};
}

Result<std::vector<SavedRequest>> Store::list_requests() {
  std::vector<SavedRequest> requests;
  // Copies each record and ignores the text the visitor is also given.
  auto visited = visit_requests([&](const SavedRequest& request, std::string_view) { requests.push_back(request); });
  if (!visited) return std::unexpected(visited.error());
  return requests;
}

Result<SavedRequest> Store::create_request(const RequestChanges& fields) {
  // The mirror takes the created record, with the seq the insert read back, only in the follow
  // step.
  return write_workspace([&](SQLite::Database& db) { return insert_request(db, fields, new_id(), now_text()); },
                         [](Mirror& mirror, const SavedRequest& created) { mirror.put_request(created); });
}

Result<SavedRequest> Store::update_request(const std::string& id, const RequestChanges& changes) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<SavedRequest> {
        auto request = find_request(db, id);
        if (!request) return request;
        apply(*request, changes);
        // The collection is checked only when the changes name one, so a request whose collection
        // is unchanged needs no extra query.
        if (changes.collection_id) {
          if (auto ok = check_collection(db, request->collection_id); !ok) return std::unexpected(ok.error());
        }
        // Only updated_at moves. The id and created_at stay as read.
        request->updated_at = now_text();
        // update_sql finds the row by ?1, the id, so the same bind_columns call fits the UPDATE.
        SQLite::Statement update(db, update_sql("requests", kRequestColumns));
        bind_columns(update, kRequestColumns, *request);
        update.exec();
        return request;
      },
      [](Mirror& mirror, const SavedRequest& updated) { mirror.put_request(updated); });
}

Result<void> Store::delete_request(const std::string& id) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<void> {
        SQLite::Statement remove(db, "DELETE FROM requests WHERE id = ?1");
        remove.bind(1, id);
        // exec returns the number of rows deleted, so zero means no request had this id.
        if (remove.exec() == 0) return std::unexpected(not_found("No saved request has the id '" + id + "'."));
        return {};
      },
      [&](Mirror& mirror) { mirror.remove_request(id); });
}

}  // namespace quillon::store
