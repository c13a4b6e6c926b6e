#include <string>

#include "store/mirror.hpp"
#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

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

// Binds every stored field of the request as ?1..?16 in kRequestColumnList order.
void bind_request(SQLite::Statement& statement, const SavedRequest& r) {
  statement.bind(1, r.id);
  statement.bind(2, r.name);
  statement.bind(3, r.method);
  statement.bind(4, r.url);
  statement.bind(5, r.headers_json);
  statement.bind(6, r.query_params_json);
  statement.bind(7, r.body);
  statement.bind(8, r.body_type);
  statement.bind(9, r.auth_json);
  bind_optional(statement, 10, r.collection_id);
  statement.bind(11, r.inherit_headers ? 1 : 0);
  statement.bind(12, r.inherit_query_params ? 1 : 0);
  statement.bind(13, r.inherit_auth ? 1 : 0);
  statement.bind(14, r.skipped_collection_ids_json);
  statement.bind(15, r.created_at);
  statement.bind(16, r.updated_at);
}

Result<void> check_collection(SQLite::Database& db, const std::optional<std::string>& collection_id) {
  if (collection_id && !collection_exists(db, *collection_id)) {
    return std::unexpected(bad_reference("The collectionId '" + *collection_id + "' names no collection."));
  }
  return {};
}

}  // namespace

SavedRequest read_request(const SQLite::Statement& row) {
  SavedRequest r;
  r.id = row.getColumn(0).getString();
  r.name = row.getColumn(1).getString();
  r.method = row.getColumn(2).getString();
  r.url = row.getColumn(3).getString();
  r.headers_json = row.getColumn(4).getString();
  r.query_params_json = row.getColumn(5).getString();
  r.body = row.getColumn(6).getString();
  r.body_type = row.getColumn(7).getString();
  r.auth_json = row.getColumn(8).getString();
  r.collection_id = optional_text(row.getColumn(9));
  r.inherit_headers = row.getColumn(10).getInt() != 0;
  r.inherit_query_params = row.getColumn(11).getInt() != 0;
  r.inherit_auth = row.getColumn(12).getInt() != 0;
  r.skipped_collection_ids_json = row.getColumn(13).getString();
  r.created_at = row.getColumn(14).getString();
  r.updated_at = row.getColumn(15).getString();
  r.seq = row.getColumn(16).getInt64();
  return r;
}

Result<SavedRequest> find_request(SQLite::Database& db, const std::string& id) {
  SQLite::Statement select(db, "SELECT " + kRequestSelect + " FROM requests WHERE id = ?1");
  select.bind(1, id);
  if (!select.executeStep()) return std::unexpected(not_found("No saved request has the id '" + id + "'."));
  return read_request(select);
}

Result<SavedRequest> insert_request(SQLite::Database& db, const RequestChanges& fields, const std::string& id,
                                    const std::string& now) {
  SavedRequest request;
  apply(request, fields);
  request.id = id;
  request.created_at = now;
  request.updated_at = now;
  if (auto ok = check_collection(db, request.collection_id); !ok) return std::unexpected(ok.error());
  SQLite::Statement insert(db, insert_sql("requests", kRequestColumnList));
  bind_request(insert, request);
  insert.exec();
  request.seq = db.getLastInsertRowid();
  return request;
}

Result<void> Store::visit_requests(const RequestVisit& visit) {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  mirror_->visit_requests(visit);
  return {};
}

Result<std::vector<SavedRequest>> Store::list_requests() {
  std::vector<SavedRequest> requests;
  auto visited = visit_requests([&](const SavedRequest& request, std::string_view) { requests.push_back(request); });
  if (!visited) return std::unexpected(visited.error());
  return requests;
}

Result<SavedRequest> Store::create_request(const RequestChanges& fields) {
  return write_workspace([&](SQLite::Database& db) { return insert_request(db, fields, new_id(), now_text()); },
                         [](Mirror& mirror, const SavedRequest& created) { mirror.put_request(created); });
}

Result<SavedRequest> Store::update_request(const std::string& id, const RequestChanges& changes) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<SavedRequest> {
        auto request = find_request(db, id);
        if (!request) return request;
        apply(*request, changes);
        if (changes.collection_id) {
          if (auto ok = check_collection(db, request->collection_id); !ok) return std::unexpected(ok.error());
        }
        request->updated_at = now_text();
        SQLite::Statement update(db, update_sql("requests", kRequestColumnList));
        bind_request(update, *request);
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
        if (remove.exec() == 0) return std::unexpected(not_found("No saved request has the id '" + id + "'."));
        return {};
      },
      [&](Mirror& mirror) { mirror.remove_request(id); });
}

}  // namespace quillon::store
