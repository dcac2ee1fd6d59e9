#include "db/settings_repo.hpp"

#include <charconv>
#include <optional>
#include <string>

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

std::optional<int32_t> get_zoom(Database& database) {
  auto guard = database.lock();
  auto text = read_value(guard.conn(), "zoom");
  if (!text) return std::nullopt;
  // The whole text must be the number: "125 " or "1.25" are not read as 125 or 1.
  int32_t percent = 0;
  const char* end = text->data() + text->size();
  auto [stop, ec] = std::from_chars(text->data(), end, percent);
  if (ec != std::errc{} || stop != end) return std::nullopt;
  return percent;
}

Status<> save_zoom(Database& database, int32_t percent) {
  auto guard = database.lock();
  return write_value(guard.conn(), "zoom", std::to_string(percent));
}

}  // namespace db::settings_repo
