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

}  // namespace db::settings_repo
