#include "db/settings_repo.hpp"

#include <optional>

namespace db::settings_repo {
namespace {

std::optional<std::string> read_value(Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::nullopt;
  auto row = stmt.value().step();
  if (!row || !row.value()) return std::nullopt;
  return stmt.value().text(0);
}

}  // namespace

AppSettings get_settings(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  AppSettings s;
  s.theme = read_value(conn, "SELECT value FROM settings WHERE key = 'theme'").value_or("light");
  s.language =
      read_value(conn, "SELECT value FROM settings WHERE key = 'language'").value_or("zh-CN");
  s.master_password_set =
      read_value(conn, "SELECT value FROM settings WHERE key = 'master_password_set'") == "true";
  return s;
}

Status<> save_settings(Database& database, const AppSettings& settings) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  if (auto s = conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', ?1)",
                            {settings.theme});
      !s) {
    return s;
  }
  if (auto s = conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('language', ?1)",
                            {settings.language});
      !s) {
    return s;
  }
  return conn.execute(
      "INSERT OR REPLACE INTO settings (key, value) VALUES ('master_password_set', ?1)",
      {settings.master_password_set ? "true" : "false"});
}

}  // namespace db::settings_repo
