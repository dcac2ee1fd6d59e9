#include "db/settings_repo.hpp"

#include <optional>

#include "db/row.hpp"
#include "db/transaction.hpp"

namespace db::settings_repo {
namespace {

// The stored value of `key`; none when it is missing or cannot be read.
std::optional<std::string> read_value(Connection& conn, std::string_view key) {
  auto stmt = conn.query("SELECT value FROM settings WHERE key = ?1", {key});
  if (!stmt) return std::nullopt;
  auto value = read_optional(stmt.value(), [](Row& r) { return r.text(0); });
  if (!value) return std::nullopt;
  return std::move(value).value();
}

Status<> write_value(Connection& conn, std::string_view key, std::string_view value) {
  return conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", {key, value});
}

}  // namespace

AppSettings get_settings(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  AppSettings s;
  s.theme = read_value(conn, "theme").value_or("light");
  s.language = read_value(conn, "language").value_or("zh-CN");
  s.master_password_set = read_value(conn, "master_password_set") == "true";
  return s;
}

Status<> save_settings(Database& database, const AppSettings& settings) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  if (auto s = write_value(conn, "theme", settings.theme); !s) return s;
  if (auto s = write_value(conn, "language", settings.language); !s) return s;
  if (auto s =
          write_value(conn, "master_password_set", settings.master_password_set ? "true" : "false");
      !s) {
    return s;
  }
  return tx.value().commit();
}

}  // namespace db::settings_repo
