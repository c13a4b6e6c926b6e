/*
 * Store methods for the workspace's environments. Each write passes write_workspace two lambdas:
 * one that changes the database and returns the result, and one that makes the same change in the
 * in-memory mirror. Listing reads only the mirror and runs no SQL. Both the database and the
 * mirror keep at most one environment active, so every path that turns one on first turns all the
 * others off.
 */
#include <string>

#include "store/mirror.hpp"
#include "store/pool.hpp"
#include "store/rows.hpp"

namespace quillon::store {

namespace {

// A missing row comes back as a not_found error that names the id, so callers can return it as it
// is.
Result<Environment> find_environment(SQLite::Database& db, const std::string& id) {
  SQLite::Statement select(db, "SELECT " + kEnvironmentSelect + " FROM environments WHERE id = ?1");
  select.bind(1, id);
  if (!select.executeStep()) return std::unexpected(not_found("No environment has the id '" + id + "'."));
  return read_environment(select);
}

// The filter leaves rows that are already inactive untouched.
void deactivate_all(SQLite::Database& db) { db.exec("UPDATE environments SET is_active = 0 WHERE is_active <> 0"); }

}  // namespace

Environment read_environment(const SQLite::Statement& row) { return read_columns(row, kEnvironmentColumns); }

// read_mirror's error is passed on. Otherwise the answer comes from the mirror alone.
Result<std::vector<Environment>> Store::list_environments() {
  auto reading = read_mirror();
  if (!reading) return std::unexpected(reading.error());
  return mirror_->environments();
}

Result<Environment> Store::create_environment(const EnvironmentChanges& fields) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<Environment> {
        Environment environment;
        // The id is set before the insert, so both the row and the mirror's copy carry it.
        environment.id = new_id();
        if (fields.name) environment.name = *fields.name;
        if (fields.is_active) environment.is_active = *fields.is_active;
        if (fields.variables_json) environment.variables_json = *fields.variables_json;
        // A new active environment takes over: at most one is ever active.
        if (environment.is_active) deactivate_all(db);
        const std::string now = now_text();
        SQLite::Statement insert(db, insert_sql("environments", kEnvironmentColumns, {"created_at", "updated_at"}));
        bind_columns(insert, kEnvironmentColumns, environment);
        // The one timestamp is bound at the first index after the entity's own columns.
        insert.bind(static_cast<int>(kEnvironmentColumns.size()) + 1, now);
        insert.exec();
        // seq is the rowid SQLite gave the new row.
        environment.seq = db.getLastInsertRowid();
        return environment;
      },
      [](Mirror& mirror, const Environment& created) {
        // Clears every active flag in the mirror before the new active one is put, as
        // deactivate_all did in the database.
        if (created.is_active) mirror.activate_only(std::nullopt);
        mirror.put_environment(created);
      });
}

Result<Environment> Store::update_environment(const std::string& id, const EnvironmentChanges& changes) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<Environment> {
        auto environment = find_environment(db, id);
        if (!environment) return environment;
        if (changes.name) environment->name = *changes.name;
        if (changes.variables_json) environment->variables_json = *changes.variables_json;
        if (changes.is_active) {
          // Others are switched off only when an inactive environment becomes active. Setting it
          // to false clears only its own flag.
          if (*changes.is_active && !environment->is_active) deactivate_all(db);
          environment->is_active = *changes.is_active;
        }
        SQLite::Statement update(db, update_sql("environments", kEnvironmentColumns, {"updated_at"}));
        bind_columns(update, kEnvironmentColumns, *environment);
        update.bind(static_cast<int>(kEnvironmentColumns.size()) + 1, now_text());
        update.exec();
        return environment;
      },
      [](Mirror& mirror, const Environment& updated) {
        // Same order as the database: first the others go inactive, then the updated one is
        // stored.
        if (updated.is_active) mirror.activate_only(updated.id);
        mirror.put_environment(updated);
      });
}

Result<void> Store::delete_environment(const std::string& id) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<void> {
        SQLite::Statement remove(db, "DELETE FROM environments WHERE id = ?1");
        remove.bind(1, id);
        // exec returns the number of rows changed, so 0 means no environment had this id.
        if (remove.exec() == 0) return std::unexpected(not_found("No environment has the id '" + id + "'."));
        return {};
      },
      [&](Mirror& mirror) { mirror.remove_environment(id); });
}

Result<void> Store::activate_environment(const std::string& id) {
  return write_workspace(
      [&](SQLite::Database& db) -> Result<void> {
        // Checked first because the UPDATE below would turn every row off for an unknown id.
        if (auto found = find_environment(db, id); !found) return std::unexpected(found.error());
        // (id = ?1) gives 1 for the matching row and 0 for every other, so one statement sets them
        // all.
        SQLite::Statement activate(db, "UPDATE environments SET is_active = (id = ?1)");
        activate.bind(1, id);
        activate.exec();
        return {};
      },
      [&](Mirror& mirror) { mirror.activate_only(id); });
}

Result<void> Store::deactivate_environments() {
  return write_workspace(
      [](SQLite::Database& db) -> Result<void> {
        deactivate_all(db);
        return {};
      },
      [](Mirror& mirror) { mirror.activate_only(std::nullopt); });
}

}  // namespace quillon::store
