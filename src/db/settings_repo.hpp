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
// How many settings there are other than `key`, and removing them all.
Result<int64_t> count_except(Connection& conn, std::string_view key);
Status<> delete_except(Connection& conn, std::string_view key);
}  // namespace db::settings_repo
