#pragma once
#include <string_view>

#include "db/connection.hpp"

namespace db::migrations {
// Creates the missing tables and adds the columns older files lack. Idempotent.
Status<> run(Database& database);
// Adds `column` to `table` unless present. Runs under the caller's lock. `table`, `column` and
// `definition` come only from the fixed list in migrations.cpp, never from outside input.
Status<> add_column_if_not_exists(Connection& conn, std::string_view table, std::string_view column,
                                  std::string_view definition);
}  // namespace db::migrations
