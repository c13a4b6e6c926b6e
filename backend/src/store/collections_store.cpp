/*
 * Collection operations of the Store. Each write hands write_workspace a step against the database
 * and a step that updates the in-memory mirror, and the mirror step receives the database step's
 * result. Reads of the whole tree go through the mirror after read_mirror succeeds. The helpers
 * check that a parent exists, detect a move that would form a loop with a recursive query, and
 * gather a subtree for deletion.
 */
#include <string>

#include "store/mirror.hpp"
#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

void apply(Collection& collection, const CollectionChanges& changes) {
  // Only fields present in changes overwrite the collection; absent ones keep their stored values.
  auto take = [](std::string& field, const std::optional<std::string>& value) {
    if (value) field = *value;
  };
  take(collection.name, changes.name);
  take(collection.headers_json, changes.headers_json);
  take(collection.query_params_json, changes.query_params_json);
  take(collection.auth_json, changes.auth_json);
  take(collection.variables_json, changes.variables_json);
  if (changes.parent_id) collection.parent_id = *changes.parent_id;
  if (changes.inherit_headers) collection.inherit_headers = *changes.inherit_headers;
  if (changes.inherit_query_params) collection.inherit_query_params = *changes.inherit_query_params;
  if (changes.inherit_auth) collection.inherit_auth = *changes.inherit_auth;
  if (changes.inherit_variables) collection.inherit_variables = *changes.inherit_variables;
}

Result<void> check_parent(SQLite::Database& db, const std::optional<std::string>& parent_id) {
  // No parent means a top-level collection; a given parent must exist.
  if (parent_id && !collection_exists(db, *parent_id)) {
    return std::unexpected(bad_reference("The parentId '" + *parent_id + "' names no collection."));
  }
  return {};
}

// Whether `new_parent` is `moved` itself or lies below it, so that putting
// `moved` under it would close a loop. Walks up from `new_parent`; UNION (not
// UNION ALL) ends the walk even if stored data ever held a loop.
bool inside_subtree(SQLite::Database& db, const std::string& moved, const std::string& new_parent) {
  // With C under B under A, moving A under C walks C, B, A, finds A and answers true; moving C
  // under A walks only A and answers false.
  SQLite::Statement chain(db,
                          "WITH RECURSIVE chain(id, parent_id) AS ("
                          "  SELECT id, parent_id FROM collections WHERE id = ?1"
                          "  UNION"
                          "  SELECT c.id, c.parent_id FROM collections c JOIN chain ON c.id = chain.parent_id)"
                          " SELECT 1 FROM chain WHERE id = ?2 LIMIT 1");
  chain.bind(1, new_parent);
  chain.bind(2, moved);
  return chain.executeStep();
}

std::vector<SavedRequest> requests_of(SQLite::Database& db, const std::string& collection_id) {
  // Requests come back in seq order.
  SQLite::Statement select(db, "SELECT " + kRequestSelect + " FROM requests WHERE collection_id = ?1 ORDER BY seq");
  select.bind(1, collection_id);
  std::vector<SavedRequest> requests;
  while (select.executeStep()) requests.push_back(read_request(select));
  return requests;
}

// Selects the collection bound to ?1 and all of its descendants; each use appends a statement that
// reads or deletes through it.
constexpr const char* kSubtree =
    "WITH RECURSIVE subtree(id) AS ("
    "  SELECT id FROM collections WHERE id = ?1"
    "  UNION"
    "  SELECT c.id FROM collections c JOIN subtree s ON c.parent_id = s.id) ";

}  // namespace

Collection read_collection(const SQLite::Statement& row) { return read_columns(row, kCollectionColumns); }

bool collection_exists(SQLite::Database& db, const std::string& id) {
  SQLite::Statement select(db, "SELECT 1 FROM collections WHERE id = ?1");
  select.bind(1, id);
  return select.executeStep();
}

Result<Collection> find_collection(SQLite::Database& db, const std::string& id, bool with_requests) {
  SQLite::Statement select(db, "SELECT " + kCollectionSelect + " FROM collections WHERE id = ?1");
  select.bind(1, id);
  if (!select.executeStep()) return std::unexpected(not_found("No collection has the id '" + id + "'."));
  Collection collection = read_collection(select);
  if (with_requests) collection.requests = requests_of(db, id);
  return collection;
}

Result<void> Store::visit_collections(CollectionVisitor& visitor) {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  mirror_->visit_collections(visitor);
  return {};
}

Result<std::vector<Collection>> Store::list_collections() {
  struct Collect : CollectionVisitor {
    std::vector<Collection> list;
    // The visitor appends each request to the collection started last.
    void collection_start(const Collection& c) override { list.push_back(c); }
    void request(const SavedRequest& r, std::string_view) override { list.back().requests.push_back(r); }
    void collection_end(const Collection&) override {}
  } collect;
  auto visited = visit_collections(collect);
  if (!visited) return std::unexpected(visited.error());
  return std::move(collect.list);
}

Result<Collection> Store::create_collection(const std::string& name, const std::optional<std::string>& parent_id) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<Collection> {
        if (auto ok = check_parent(db, parent_id); !ok) return std::unexpected(ok.error());
        Collection collection;
        collection.id = new_id();
        collection.name = name;
        collection.parent_id = parent_id;
        // created_at and updated_at get the same timestamp.
        collection.created_at = collection.updated_at = now_text();
        SQLite::Statement insert(db, insert_sql("collections", kCollectionColumns));
        bind_columns(insert, kCollectionColumns, collection);
        insert.exec();
        // seq is the row id that SQLite gave the new row.
        collection.seq = db.getLastInsertRowid();
        return collection;
      },
      [](Mirror& mirror, const Collection& created) { mirror.put_collection(created); });
}

Result<Collection> Store::update_collection(const std::string& id, const CollectionChanges& changes) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<Collection> {
        auto collection = find_collection(db, id, false);
        if (!collection) return collection;
        apply(*collection, changes);
        // The loop check runs only when a new non-null parent is given; moving to the top level
        // needs none.
        if (changes.parent_id && collection->parent_id) {
          if (auto ok = check_parent(db, collection->parent_id); !ok) return std::unexpected(ok.error());
          if (inside_subtree(db, id, *collection->parent_id)) {
            return std::unexpected(invalid("A collection cannot be moved into itself or one of its sub-collections."));
          }
        }
        collection->updated_at = now_text();
        SQLite::Statement update(db, update_sql("collections", kCollectionColumns));
        bind_columns(update, kCollectionColumns, *collection);
        update.exec();
        // The requests are reloaded so that the answer carries them.
        collection->requests = requests_of(db, id);
        return collection;
      },
      [](Mirror& mirror, const Collection& updated) { mirror.put_collection(updated); });
}

Result<void> Store::delete_collection(const std::string& id) {
  // Filled by the database step and read by the mirror step; an empty subtree also means the id
  // names no collection.
  std::vector<std::string> removed;
  return write_workspace(
      [&](SQLite::Database& db) -> Result<void> {
        SQLite::Statement subtree(db, std::string(kSubtree) + "SELECT id FROM subtree");
        subtree.bind(1, id);
        while (subtree.executeStep()) removed.push_back(subtree.getColumn(0).getString());
        if (removed.empty()) return std::unexpected(not_found("No collection has the id '" + id + "'."));
        // The requests of every collection in the subtree go first, then the collections
        // themselves.
        SQLite::Statement requests(db, std::string(kSubtree) + "DELETE FROM requests WHERE collection_id IN subtree");
        requests.bind(1, id);
        requests.exec();
        SQLite::Statement collections(db, std::string(kSubtree) + "DELETE FROM collections WHERE id IN subtree");
        collections.bind(1, id);
        collections.exec();
        return {};
      },
      [&](Mirror& mirror) { mirror.remove_collections(removed); });
}

Result<Collection> Store::add_request_to_collection(const std::string& collection_id, RequestChanges fields) {
  // Handed to the mirror step, while the answer is the whole collection with its requests.
  SavedRequest added;
  return write_workspace(
      [&](SQLite::Database& db) -> Result<Collection> {
        if (!collection_exists(db, collection_id)) {
          return std::unexpected(not_found("No collection has the id '" + collection_id + "'."));
        }
        fields.collection_id = collection_id;
        auto inserted = insert_request(db, fields, new_id(), now_text());
        if (!inserted) return std::unexpected(inserted.error());
        added = std::move(*inserted);
        return find_collection(db, collection_id, true);
      },
      [&](Mirror& mirror, const Collection&) { mirror.put_request(added); });
}

}  // namespace quillon::store
