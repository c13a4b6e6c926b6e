#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/store.hpp"

namespace quillon::store {

int latest_version();
// Brings the schema from its stored version to the latest, in one transaction.
Result<int> migrate(SQLite::Database& db);

}  // namespace quillon::store
