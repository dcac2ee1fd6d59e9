/*
 * Wraps the SQLite C calls and turns their result codes into Result and Status values. Opening a
 * file settles folder and file modes first, then opens the handle, applies the connection settings
 * and gives the handle to a Database, which closes it. SQL goes through prepare, bind and step;
 * execute does all three, while query leaves the stepping to the caller.
 */
#include "db/connection.hpp"

#include <system_error>

#include "db/row.hpp"
#include "util/private_files.hpp"

namespace db {

Status<> Statement::bind_all(std::initializer_list<Param> params) {
  int index = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(p)) {
      rc = sqlite3_bind_null(stmt_, index);
    } else if (const auto* i = std::get_if<int64_t>(&p)) {
      rc = sqlite3_bind_int64(stmt_, index, *i);
    } else {
      auto s = std::get<std::string_view>(p);
      // SQLITE_TRANSIENT makes SQLite copy the text, so the viewed string may go away before the
      // statement is stepped.
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return Error{sqlite3_errmsg(db_)};
    ++index;
  }
  return Unit{};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(db_)};
}

Status<> Connection::exec_batch(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    // Copy the message before freeing it; sqlite3_free accepts null.
    std::string text = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return Error{text};
  }
  return Unit{};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in sql is compiled, and text after it is ignored; use exec_batch for
  // several.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return Error{sqlite3_errmsg(db_)};
  }
  return Statement(db_, stmt);
}

Result<Statement> Connection::query(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.error();
  if (auto b = stmt.value().bind_all(params); !b) return b.error();
  return stmt;
}

Status<> Connection::truncate_log() {
  auto stmt = query("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return stmt.error();
  // A blocked checkpoint is reported as 1 in the first column of the result row, not as an SQL
  // error, so the row has to be read.
  auto busy = read_one(stmt.value(), [](Row& r) { return r.boolean(0); });
  if (!busy) return busy.error();
  if (busy.value()) return Error{"the write-ahead log could not be emptied: database is busy"};
  return Unit{};
}

Status<> Connection::reset_to_empty() {
  if (sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr) != SQLITE_OK) {
    return Error{sqlite3_errmsg(db_)};
  }
  auto vacuumed = exec_batch("VACUUM");
  // Clear the reset flag before looking at the VACUUM result, so that a failure does not leave the
  // connection in reset mode.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
  if (!vacuumed) return vacuumed;
  if (auto s = exec_batch("PRAGMA journal_mode=WAL"); !s) return s;
  return truncate_log();
}

Status<> Connection::execute(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = query(sql, params);
  if (!stmt) return stmt.error();
  // Step until done even if rows come back, since a statement that returns rows may not be
  // finished after the first step.
  for (;;) {
    auto r = stmt.value().step();
    if (!r) return r.error();
    if (!r.value()) return Unit{};
  }
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& dir) {
  if (auto s = util::make_private_dirs(dir); !s) return s.error();
  // Older versions left the folder readable by every local account.
  if (auto s = util::tighten_mode(dir); !s) return s.error();
  return open_file(dir / kDatabaseFileName);
}

Result<std::unique_ptr<Database>> Database::open_file(const std::filesystem::path& file) {
  // A bare file name has no parent path, so there is no folder to make.
  if (file.has_parent_path()) {
    if (auto s = util::make_private_dirs(file.parent_path()); !s) return s.error();
  }
  // SQLite gives the -wal and -shm files it creates the mode of the database file, so the file
  // is made (or set) 0600 before SQLite sees it; companions left wider by older versions are
  // tightened here.
  if (auto s = util::ensure_private_file(file); !s) return s.error();
  for (const char* companion : {"-wal", "-shm", "-journal"}) {
    if (auto s = util::tighten_mode(file.string() + companion); !s) return s.error();
  }
  sqlite3* handle = nullptr;
  int rc =
      sqlite3_open_v2(file.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed; it
    // is null when SQLite could not allocate one.
    std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close(handle);
    return Error{text};
  }
  sqlite3_extended_result_codes(handle, 0);
  Connection conn(handle);
  // SQLite keeps foreign_keys per connection, and the schema's cascades depend on it. A locked
  // file is retried for up to 5000 ms.
  if (auto s = conn.exec_batch(
          // secure_delete: deleted rows are overwritten, not just unlinked, so signing out or
          // deleting leaves no readable copy in the file once the log is checkpointed.
          "PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;"
          "PRAGMA secure_delete=ON;");
      !s) {
    sqlite3_close(handle);
    return s.error();
  }
  return std::unique_ptr<Database>(new Database(handle, file));
}

Database::~Database() {
  // sqlite3_close refuses while statements are unfinalized, so every Statement must be gone before
  // the Database.
  sqlite3_close(handle_);
}

}  // namespace db
