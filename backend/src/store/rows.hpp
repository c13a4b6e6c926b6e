// Column lists and row readers shared by the store's files.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/records.hpp"
#include "store/store.hpp"

namespace quillon::store {

// The stored columns in bind order (?1, ?2, ...); `id` comes first, so an
// UPDATE binds the same way as an INSERT and finds its row by ?1.
inline constexpr std::array<std::string_view, 16> kRequestColumnList = {"id",
                                                                        "name",
                                                                        "method",
                                                                        "url",
                                                                        "headers_json",
                                                                        "query_params_json",
                                                                        "body",
                                                                        "body_type",
                                                                        "auth_json",
                                                                        "collection_id",
                                                                        "inherit_headers",
                                                                        "inherit_query_params",
                                                                        "inherit_auth",
                                                                        "skipped_collection_ids_json",
                                                                        "created_at",
                                                                        "updated_at"};

inline constexpr std::array<std::string_view, 13> kCollectionColumnList = {"id",
                                                                           "name",
                                                                           "parent_id",
                                                                           "headers_json",
                                                                           "query_params_json",
                                                                           "auth_json",
                                                                           "variables_json",
                                                                           "inherit_headers",
                                                                           "inherit_query_params",
                                                                           "inherit_auth",
                                                                           "inherit_variables",
                                                                           "created_at",
                                                                           "updated_at"};

// "a, b, c"
template <std::size_t N>
std::string column_names(const std::array<std::string_view, N>& columns) {
  std::string text;
  for (auto column : columns) text.append(text.empty() ? "" : ", ").append(column);
  return text;
}

// INSERT of every column, bound as ?1..?N in column order.
template <std::size_t N>
std::string insert_sql(std::string_view table, const std::array<std::string_view, N>& columns) {
  std::string values;
  for (std::size_t i = 1; i <= N; ++i) values.append(i == 1 ? "?" : ", ?").append(std::to_string(i));
  return "INSERT INTO " + std::string(table) + " (" + column_names(columns) + ") VALUES (" + values + ")";
}

// UPDATE of every column but the id, bound like insert_sql; the row is the one whose id is ?1.
template <std::size_t N>
std::string update_sql(std::string_view table, const std::array<std::string_view, N>& columns) {
  std::string set;
  for (std::size_t i = 1; i < N; ++i) {
    set.append(i == 1 ? "" : ", ").append(columns[i]).append(" = ?").append(std::to_string(i + 1));
  }
  return "UPDATE " + std::string(table) + " SET " + set + " WHERE " + std::string(columns[0]) + " = ?1";
}

// What a read selects: the written columns, then seq.
inline const std::string kRequestSelect = column_names(kRequestColumnList) + ", seq";
inline const std::string kCollectionSelect = column_names(kCollectionColumnList) + ", seq";
inline const std::string kEnvironmentSelect = "id, name, is_active, variables_json, seq";

// Rows selected with kRequestSelect, kCollectionSelect and kEnvironmentSelect.
SavedRequest read_request(const SQLite::Statement& row);
Collection read_collection(const SQLite::Statement& row);
Environment read_environment(const SQLite::Statement& row);

// Row lookups inside an open transaction.
Result<SavedRequest> find_request(SQLite::Database& db, const std::string& id);
Result<Collection> find_collection(SQLite::Database& db, const std::string& id, bool with_requests);
bool collection_exists(SQLite::Database& db, const std::string& id);

// Inserts a new request with `fields` over the defaults; the store assigns id and times.
Result<SavedRequest> insert_request(SQLite::Database& db, const RequestChanges& fields, const std::string& id,
                                    const std::string& now);

}  // namespace quillon::store
