#include "db/user_repo.hpp"

namespace db::user_repo {

Status<> save_user(Database& database, const UserInfo& user) {
  auto guard = database.lock();
  return guard->execute(
      "INSERT OR REPLACE INTO user_state (id, phone, nickname, token, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, '', datetime('now'), datetime('now'))",
      {user.id, user.phone, user.nickname});
}

Status<> save_token(Database& database, std::string_view token) {
  auto guard = database.lock();
  return guard->execute("UPDATE user_state SET token = ?1, updated_at = datetime('now')", {token});
}

Result<std::optional<UserInfo>> get_user(Database& database) {
  auto guard = database.lock();
  auto stmt = guard->prepare("SELECT id, phone, nickname FROM user_state LIMIT 1");
  if (!stmt) return stmt.error();
  auto row = stmt.value().step();
  if (!row) return row.error();
  if (!row.value()) return std::optional<UserInfo>();
  const Statement& s = stmt.value();
  return std::optional<UserInfo>(UserInfo{s.text(0), s.text(1), s.text(2)});
}

Status<> clear_user(Database& database) {
  auto guard = database.lock();
  return guard->execute("DELETE FROM user_state");
}

}  // namespace db::user_repo
