#include "db/settings_repo.hpp"

#include "db/row.hpp"

namespace db::settings_repo {

Result<std::optional<std::string>> read_value(Connection& conn, std::string_view key) {
  auto stmt = conn.query("SELECT value FROM settings WHERE key = ?1", {key});
  if (!stmt) return stmt.error();
  return read_optional(stmt.value(), [](Row& r) { return r.text(0); });
}

Status<> write_value(Connection& conn, std::string_view key, std::string_view value) {
  return conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", {key, value});
}

Result<int64_t> count_except(Connection& conn, std::string_view key) {
  auto stmt = conn.query("SELECT COUNT(*) FROM settings WHERE key != ?1", {key});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return int64_t{r.int32(0)}; });
}

Status<> delete_except(Connection& conn, std::string_view key) {
  return conn.execute("DELETE FROM settings WHERE key != ?1", {key});
}

}  // namespace db::settings_repo
