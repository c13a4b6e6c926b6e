// SQLite's memory, taken from malloc as by default, with one change: a long
// block (the record of an entry with a long body) asks for huge pages, so that
// filing a body of tens of megabytes is not spent in page faults.
#pragma once

namespace quillon::store {

// Call before anything else uses SQLite; false if it was already in use.
bool use_sqlite_memory();

}  // namespace quillon::store
