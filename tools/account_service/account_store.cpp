/*
 * Maps phone numbers to user ids in one SQLite table. A lookup first offers a new id and then
 * reads back whichever id is stored, so first and later sign-ins take the same path.
 */
#include "account_store.hpp"

#include "db/row.hpp"
#include "util/ids.hpp"

namespace account_service {

Result<std::unique_ptr<AccountStore>> AccountStore::open(const std::filesystem::path& file) {
  auto db = db::Database::open_file(file);
  if (!db) return Error{file.string() + ": " + db.error().text};
  // An existing table is left as it is, so ids survive a restart.
  if (auto s =
          db.value()->lock()->exec_batch("CREATE TABLE IF NOT EXISTS account ("
                                         " phone TEXT PRIMARY KEY,"
                                         " user_id TEXT NOT NULL UNIQUE,"
                                         " created_at TEXT NOT NULL DEFAULT (datetime('now')));");
      !s) {
    return Error{file.string() + ": " + s.error().text};
  }
  return std::unique_ptr<AccountStore>(new AccountStore(std::move(db).value()));
}

Result<std::string> AccountStore::user_id_for(const std::string& phone) {
  auto guard = db_->lock();
  const std::string fresh = util::new_uuid();
  // The primary key on phone turns this into a no-op for a known number, and the fresh id is
  // dropped.
  if (auto s = guard->execute("INSERT OR IGNORE INTO account (phone, user_id) VALUES (?1, ?2)",
                              {phone, fresh});
      !s) {
    return s.error();
  }
  auto stmt = guard->query("SELECT user_id FROM account WHERE phone = ?1", {phone});
  if (!stmt) return stmt.error();
  return db::read_one(stmt.value(), [](db::Row& r) { return r.text(0); });
}

}  // namespace account_service
