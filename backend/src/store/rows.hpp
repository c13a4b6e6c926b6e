// Column lists and row readers shared by the store's files.
#pragma once

#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/records.hpp"
#include "store/store.hpp"

namespace quillon::store {

inline constexpr const char* kRequestColumns =
    "id, name, method, url, headers_json, query_params_json, body, body_type, auth_json, collection_id, "
    "inherit_headers, inherit_query_params, inherit_auth, skipped_collection_ids_json, created_at, updated_at";

inline constexpr const char* kCollectionColumns =
    "id, name, parent_id, headers_json, query_params_json, auth_json, variables_json, inherit_headers, "
    "inherit_query_params, inherit_auth, inherit_variables, created_at, updated_at";

// What a read selects: the written columns, then seq.
inline const std::string kRequestSelect = std::string(kRequestColumns) + ", seq";
inline const std::string kCollectionSelect = std::string(kCollectionColumns) + ", seq";

// Rows selected with kRequestSelect and kCollectionSelect.
SavedRequest read_request(const SQLite::Statement& row);
Collection read_collection(const SQLite::Statement& row);

// Row lookups inside an open transaction.
Result<SavedRequest> find_request(SQLite::Database& db, const std::string& id);
Result<Collection> find_collection(SQLite::Database& db, const std::string& id, bool with_requests);
bool collection_exists(SQLite::Database& db, const std::string& id);

// Inserts a new request with `fields` over the defaults; the store assigns id and times.
Result<SavedRequest> insert_request(SQLite::Database& db, const RequestChanges& fields, const std::string& id,
                                    const std::string& now);

}  // namespace quillon::store
