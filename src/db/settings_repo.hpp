#pragma once
// The settings table: text values by key. Plain SQL under the caller's lock and transaction.
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace db::settings_repo {
// The stored value of `key`; none when it is missing.
Result<std::optional<std::string>> read_value(Connection& conn, std::string_view key);
// Inserts or replaces the value of `key`.
Status<> write_value(Connection& conn, std::string_view key, std::string_view value);
// Removes the value of `key`, if any.
Status<> delete_value(Connection& conn, std::string_view key);

// Settings that belong to this data folder alone, which a backup neither carries nor replaces:
// the data key's salt and the app lock's records (every key starting "app_lock").
bool is_local_only(std::string_view key);
// How many settings there are other than the local-only ones, and removing them all.
Result<int64_t> count_shared(Connection& conn);
Status<> delete_shared(Connection& conn);
}  // namespace db::settings_repo
