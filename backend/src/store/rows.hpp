// Column lists and row readers shared by the store's files.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/pool.hpp"
#include "store/records.hpp"
#include "store/store.hpp"

namespace quillon::store {

// One stored column of a record: its name and the member it holds. A table
// of them is the column list, the binding and the reading of that record at
// once, so the three cannot fall out of step.
template <class Record>
struct Column {
  std::string_view name;
  std::variant<std::string Record::*, std::optional<std::string> Record::*, bool Record::*> member;
};

// The stored columns in bind order (?1, ?2, ...); `id` comes first, so an
// UPDATE binds the same way as an INSERT and finds its row by ?1.
inline constexpr std::array<Column<SavedRequest>, 16> kRequestColumns = {{
    {"id", &SavedRequest::id},
    {"name", &SavedRequest::name},
    {"method", &SavedRequest::method},
    {"url", &SavedRequest::url},
    {"headers_json", &SavedRequest::headers_json},
    {"query_params_json", &SavedRequest::query_params_json},
    {"body", &SavedRequest::body},
    {"body_type", &SavedRequest::body_type},
    {"auth_json", &SavedRequest::auth_json},
    {"collection_id", &SavedRequest::collection_id},
    {"inherit_headers", &SavedRequest::inherit_headers},
    {"inherit_query_params", &SavedRequest::inherit_query_params},
    {"inherit_auth", &SavedRequest::inherit_auth},
    {"skipped_collection_ids_json", &SavedRequest::skipped_collection_ids_json},
    {"created_at", &SavedRequest::created_at},
    {"updated_at", &SavedRequest::updated_at},
}};

inline constexpr std::array<Column<Collection>, 13> kCollectionColumns = {{
    {"id", &Collection::id},
    {"name", &Collection::name},
    {"parent_id", &Collection::parent_id},
    {"headers_json", &Collection::headers_json},
    {"query_params_json", &Collection::query_params_json},
    {"auth_json", &Collection::auth_json},
    {"variables_json", &Collection::variables_json},
    {"inherit_headers", &Collection::inherit_headers},
    {"inherit_query_params", &Collection::inherit_query_params},
    {"inherit_auth", &Collection::inherit_auth},
    {"inherit_variables", &Collection::inherit_variables},
    {"created_at", &Collection::created_at},
    {"updated_at", &Collection::updated_at},
}};

// The environments' times are the store's own, kept in no member.
inline constexpr std::array<Column<Environment>, 4> kEnvironmentColumns = {{
    {"id", &Environment::id},
    {"name", &Environment::name},
    {"is_active", &Environment::is_active},
    {"variables_json", &Environment::variables_json},
}};

// "a, b, c"
template <class Record, std::size_t N>
std::string column_names(const std::array<Column<Record>, N>& columns) {
  std::string text;
  for (const auto& column : columns) text.append(text.empty() ? "" : ", ").append(column.name);
  return text;
}

// INSERT of every column, bound as ?1..?N in column order; each of `stamps`
// (columns no member holds, such as the times) takes the one value ?N+1.
template <class Record, std::size_t N>
std::string insert_sql(std::string_view table, const std::array<Column<Record>, N>& columns,
                       std::initializer_list<std::string_view> stamps = {}) {
  std::string names = column_names(columns), values;
  for (std::size_t i = 1; i <= N; ++i) values.append(i == 1 ? "?" : ", ?").append(std::to_string(i));
  for (auto stamp : stamps) {
    names.append(", ").append(stamp);
    values.append(", ?").append(std::to_string(N + 1));
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

// UPDATE of every column but the id, bound like insert_sql; the row is the one whose id is ?1.
template <class Record, std::size_t N>
std::string update_sql(std::string_view table, const std::array<Column<Record>, N>& columns,
                       std::initializer_list<std::string_view> stamps = {}) {
  std::string set;
  for (std::size_t i = 1; i < N; ++i) {
    set.append(i == 1 ? "" : ", ").append(columns[i].name).append(" = ?").append(std::to_string(i + 1));
  }
  for (auto stamp : stamps) set.append(", ").append(stamp).append(" = ?").append(std::to_string(N + 1));
  return "UPDATE " + std::string(table) + " SET " + set + " WHERE " + std::string(columns[0].name) + " = ?1";
}

// Binds every column of `record` as ?1..?N in table order.
template <class Record, std::size_t N>
void bind_columns(SQLite::Statement& statement, const std::array<Column<Record>, N>& columns, const Record& record) {
  for (std::size_t i = 0; i < N; ++i) {
    const int index = static_cast<int>(i) + 1;
    std::visit(
        [&](auto member) {
          const auto& value = record.*member;
          using Value = std::remove_cvref_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, bool>) {
            statement.bind(index, value ? 1 : 0);
          } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
            bind_optional(statement, index, value);
          } else {
            statement.bind(index, value);
          }
        },
        columns[i].member);
  }
}

// A row selected as the table's columns, then seq.
template <class Record, std::size_t N>
Record read_columns(const SQLite::Statement& row, const std::array<Column<Record>, N>& columns) {
  Record record;
  for (std::size_t i = 0; i < N; ++i) {
    const SQLite::Column column = row.getColumn(static_cast<int>(i));
    std::visit(
        [&](auto member) {
          auto& field = record.*member;
          using Field = std::remove_cvref_t<decltype(field)>;
          if constexpr (std::is_same_v<Field, bool>) {
            field = column.getInt() != 0;
          } else if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
            field = optional_text(column);
          } else {
            field = column.getString();
          }
        },
        columns[i].member);
  }
  record.seq = row.getColumn(static_cast<int>(N)).getInt64();
  return record;
}

// What a read selects: the written columns, then seq.
inline const std::string kRequestSelect = column_names(kRequestColumns) + ", seq";
inline const std::string kCollectionSelect = column_names(kCollectionColumns) + ", seq";
inline const std::string kEnvironmentSelect = column_names(kEnvironmentColumns) + ", seq";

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
