/*
 * Keeps the signed-in user in user_state, with the token stored in a second step: save_user blanks
 * it, so save_token has to follow.
 */
#include "db/user_repo.hpp"

#include "db/row.hpp"

namespace db::user_repo {

Status<> save_user(Connection& conn, const UserInfo& user) {
  return conn.execute(
      "INSERT OR REPLACE INTO user_state (id, phone, nickname, token, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, '', datetime('now'), datetime('now'))",
      {user.id, user.phone, user.nickname});
}

// An UPDATE adds no row, so on an empty table the token is not stored.
Status<> save_token(Connection& conn, std::string_view token) {
  return conn.execute("UPDATE user_state SET token = ?1, updated_at = datetime('now')", {token});
}

Result<std::optional<UserInfo>> get_user(Connection& conn) {
  auto stmt = conn.query("SELECT id, phone, nickname FROM user_state LIMIT 1");
  if (!stmt) return stmt.error();
  return read_optional(stmt.value(), [](Row& r) {
    return UserInfo{r.text(0), r.text(1), r.text(2)};
  });
}

Status<> clear_user(Connection& conn) {
  // A failed delete returns here, before the log is touched.
  if (auto s = conn.execute("DELETE FROM user_state"); !s) return s;
  // The account id is the key material: no copy may stay behind in the log.
  return conn.truncate_log();
}

}  // namespace db::user_repo
