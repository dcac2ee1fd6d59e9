#pragma once
// The locally signed-in user: the one row of `user_state` (none while signed out). Plain SQL
// under the caller's lock.
#include <optional>
#include <string_view>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::user_repo {
// Inserts or replaces (on `id`) the row with an empty token and fresh time stamps. Rows of
// other ids are left alone.
Status<> save_user(Connection& conn, const UserInfo& user);
// Sets the token (already in its stored, encrypted form) of every row.
Status<> save_token(Connection& conn, std::string_view token);
// The first row the table yields, or none when it is empty. A NULL id reads as empty.
Result<std::optional<UserInfo>> get_user(Connection& conn);
// Deletes every row and empties the write-ahead log, leaving no copy of the account id.
Status<> clear_user(Connection& conn);
}  // namespace db::user_repo
