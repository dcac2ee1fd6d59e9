#pragma once
// The locally signed-in user: the one row of `user_state` (none while signed out).
// Every operation takes the database lock for its one statement.
#include <optional>
#include <string_view>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::user_repo {
// Inserts or replaces (on `id`) the row with an empty token and fresh time stamps. Rows of
// other ids are left alone.
Status<> save_user(Database& database, const UserInfo& user);
// Sets the token (already in its stored, encrypted form) of every row.
Status<> save_token(Database& database, std::string_view token);
// The first row the table yields, or none when it is empty.
Result<std::optional<UserInfo>> get_user(Database& database);
// Deletes every row and empties the write-ahead log, leaving no copy of the account id.
Status<> clear_user(Database& database);
}  // namespace db::user_repo
