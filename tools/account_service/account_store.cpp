#include "account_store.hpp"

#include <system_error>

#include "util/ids.hpp"

namespace account_service {
namespace {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

Result<Stmt> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  return Stmt(raw);
}

}  // namespace

Result<std::unique_ptr<AccountStore>> AccountStore::open(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Error{file.parent_path().string() + ": " + ec.message()};
  sqlite3* db = nullptr;
  if (int rc =
          sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      rc != SQLITE_OK) {
    std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return Error{file.string() + ": " + text};
  }
  char* msg = nullptr;
  if (sqlite3_exec(db,
                   "PRAGMA busy_timeout=5000;"
                   "CREATE TABLE IF NOT EXISTS account ("
                   " phone TEXT PRIMARY KEY,"
                   " user_id TEXT NOT NULL UNIQUE,"
                   " created_at TEXT NOT NULL DEFAULT (datetime('now')));",
                   nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    sqlite3_close(db);
    return Error{file.string() + ": " + text};
  }
  return std::unique_ptr<AccountStore>(new AccountStore(db));
}

AccountStore::~AccountStore() {
  sqlite3_close(db_);
}

Result<std::string> AccountStore::user_id_for(const std::string& phone) {
  std::lock_guard lock(mutex_);
  auto insert = prepare(db_, "INSERT OR IGNORE INTO account (phone, user_id) VALUES (?1, ?2)");
  if (!insert) return insert.error();
  const std::string fresh = util::new_uuid();
  sqlite3_bind_text(insert.value().get(), 1, phone.data(), static_cast<int>(phone.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_text(insert.value().get(), 2, fresh.data(), static_cast<int>(fresh.size()),
                    SQLITE_TRANSIENT);
  if (sqlite3_step(insert.value().get()) != SQLITE_DONE) return Error{sqlite3_errmsg(db_)};

  auto select = prepare(db_, "SELECT user_id FROM account WHERE phone = ?1");
  if (!select) return select.error();
  sqlite3_bind_text(select.value().get(), 1, phone.data(), static_cast<int>(phone.size()),
                    SQLITE_TRANSIENT);
  if (sqlite3_step(select.value().get()) != SQLITE_ROW) return Error{sqlite3_errmsg(db_)};
  const auto* text = sqlite3_column_text(select.value().get(), 0);
  return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace account_service
