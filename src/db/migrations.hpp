#pragma once
#include <string_view>

#include "db/connection.hpp"

namespace db::migrations {
// Brings the file to the latest schema version (PRAGMA user_version), running each missing step
// in its own transaction. A file from before versions existed reads as version 0 and upgrades in
// place; a file of a newer version than this build knows is refused untouched. Runs under the
// caller's lock.
Status<> run(Connection& conn);
// The schema version this build writes.
int latest_version();
// Adds `column` to `table` unless present. Runs under the caller's lock. `table`, `column` and
// `definition` come only from the fixed list in migrations.cpp, never from outside input.
Status<> add_column_if_not_exists(Connection& conn, std::string_view table, std::string_view column,
                                  std::string_view definition);
}  // namespace db::migrations
