/*
 * Reads and changes single settings by key, and counts or clears the shared ones in bulk. The rule
 * for what is shared exists twice, as is_local_only for one key and as kShared for SQL. Both must
 * change together, or delete_shared would remove rows that is_local_only claims, or leave others
 * behind.
 */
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

Status<> delete_value(Connection& conn, std::string_view key) {
  return conn.execute("DELETE FROM settings WHERE key = ?1", {key});
}

namespace {
constexpr std::string_view kSalt = "encryption_salt";
constexpr std::string_view kLockPrefix = "app_lock";
// The same rule as is_local_only, in SQL.
constexpr const char* kShared = "key != 'encryption_salt' AND substr(key, 1, 8) != 'app_lock'";
// Ties the prefix to the 8 in substr above. Only the length is checked, so a new prefix of eight
// letters must also be typed into kShared.
static_assert(kLockPrefix.size() == 8);
}  // namespace

bool is_local_only(std::string_view key) {
  return key == kSalt || key.starts_with(kLockPrefix);
}

Result<int64_t> count_shared(Connection& conn) {
  auto stmt = conn.query(std::string("SELECT COUNT(*) FROM settings WHERE ") + kShared);
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return int64_t{r.int32(0)}; });
}

Status<> delete_shared(Connection& conn) {
  return conn.execute(std::string("DELETE FROM settings WHERE ") + kShared);
}

}  // namespace db::settings_repo
