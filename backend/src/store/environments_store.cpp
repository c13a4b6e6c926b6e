#include <string>

#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

constexpr const char* kEnvironmentColumns = "id, name, is_active, variables_json";

Environment read_environment(const SQLite::Statement& row) {
  Environment e;
  e.id = row.getColumn(0).getString();
  e.name = row.getColumn(1).getString();
  e.is_active = row.getColumn(2).getInt() != 0;
  e.variables_json = row.getColumn(3).getString();
  return e;
}

Result<Environment> find_environment(SQLite::Database& db, const std::string& id) {
  SQLite::Statement select(db, std::string("SELECT ") + kEnvironmentColumns + " FROM environments WHERE id = ?1");
  select.bind(1, id);
  if (!select.executeStep()) return std::unexpected(not_found("No environment has the id '" + id + "'."));
  return read_environment(select);
}

void deactivate_all(SQLite::Database& db) { db.exec("UPDATE environments SET is_active = 0 WHERE is_active <> 0"); }

}  // namespace

Result<std::vector<Environment>> Store::list_environments() {
  return in_transaction(*pool_, false, [](SQLite::Database& db) -> Result<std::vector<Environment>> {
    SQLite::Statement select(db, std::string("SELECT ") + kEnvironmentColumns + " FROM environments ORDER BY seq");
    std::vector<Environment> environments;
    while (select.executeStep()) environments.push_back(read_environment(select));
    return environments;
  });
}

Result<Environment> Store::create_environment(const EnvironmentChanges& fields) {
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<Environment> {
    Environment environment;
    environment.id = new_id();
    if (fields.name) environment.name = *fields.name;
    if (fields.is_active) environment.is_active = *fields.is_active;
    if (fields.variables_json) environment.variables_json = *fields.variables_json;
    // A new active environment takes over: at most one is ever active.
    if (environment.is_active) deactivate_all(db);
    const std::string now = now_text();
    SQLite::Statement insert(db,
                             "INSERT INTO environments (id, name, is_active, variables_json, created_at, updated_at) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
    insert.bind(1, environment.id);
    insert.bind(2, environment.name);
    insert.bind(3, environment.is_active ? 1 : 0);
    insert.bind(4, environment.variables_json);
    insert.bind(5, now);
    insert.exec();
    return environment;
  });
}

Result<Environment> Store::update_environment(const std::string& id, const EnvironmentChanges& changes) {
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<Environment> {
    auto environment = find_environment(db, id);
    if (!environment) return environment;
    if (changes.name) environment->name = *changes.name;
    if (changes.variables_json) environment->variables_json = *changes.variables_json;
    if (changes.is_active) {
      if (*changes.is_active && !environment->is_active) deactivate_all(db);
      environment->is_active = *changes.is_active;
    }
    SQLite::Statement update(db,
                             "UPDATE environments SET name = ?2, is_active = ?3, variables_json = ?4, "
                             "updated_at = ?5 WHERE id = ?1");
    update.bind(1, id);
    update.bind(2, environment->name);
    update.bind(3, environment->is_active ? 1 : 0);
    update.bind(4, environment->variables_json);
    update.bind(5, now_text());
    update.exec();
    return environment;
  });
}

Result<void> Store::delete_environment(const std::string& id) {
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<void> {
    SQLite::Statement remove(db, "DELETE FROM environments WHERE id = ?1");
    remove.bind(1, id);
    if (remove.exec() == 0) return std::unexpected(not_found("No environment has the id '" + id + "'."));
    return {};
  });
}

Result<void> Store::activate_environment(const std::string& id) {
  return in_transaction(*pool_, true, [&](SQLite::Database& db) -> Result<void> {
    if (auto found = find_environment(db, id); !found) return std::unexpected(found.error());
    SQLite::Statement activate(db, "UPDATE environments SET is_active = (id = ?1)");
    activate.bind(1, id);
    activate.exec();
    return {};
  });
}

Result<void> Store::deactivate_environments() {
  return in_transaction(*pool_, true, [](SQLite::Database& db) -> Result<void> {
    deactivate_all(db);
    return {};
  });
}

}  // namespace quillon::store
