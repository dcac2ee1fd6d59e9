#pragma once
// The one SQLite connection of the application, behind one non-re-entrant lock.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "util/result.hpp"

namespace db {

// A bound parameter: SQL NULL, an integer or a text.
using Param = std::variant<std::nullptr_t, int64_t, std::string_view>;
inline Param text_or_null(const std::optional<std::string>& s) {
  return s ? Param(std::string_view(*s)) : Param(nullptr);
}

class Row;

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  // Binds ?1, ?2, ... in order.
  Status<> bind_all(std::initializer_list<Param> params);
  // true: a row is ready (read it with db::Row, see row.hpp); false: the statement is done.
  Result<bool> step();

 private:
  friend class Row;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Access to the raw connection; only valid while its Database is locked.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  // Runs a batch of statements without parameters.
  Status<> exec_batch(const char* sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares `sql` and binds `params` to ?1, ?2, ... in order; step it with the row helpers.
  Result<Statement> query(std::string_view sql, std::initializer_list<Param> params = {});
  // Prepares, binds and runs one statement to completion, ignoring rows.
  Status<> execute(std::string_view sql, std::initializer_list<Param> params = {});
  // Copies the write-ahead log into the database file and truncates the log to nothing, so
  // that deleted data (with secure_delete on) survives in neither file. Call after deleting.
  Status<> truncate_log();
  // Empties the database in place, keeping this connection: no table, no row, schema version
  // 0, and an empty log (SQLite's database reset, then VACUUM, so no page keeps old content).
  Status<> reset_to_empty();
  // Number of rows changed by the last completed INSERT/UPDATE/DELETE.
  int64_t changes() const { return sqlite3_changes64(db_); }
  std::string last_error() const { return sqlite3_errmsg(db_); }
  sqlite3* raw() const { return db_; }

 private:
  sqlite3* db_;
};

class Database {
 public:
  // State a higher layer keeps for exactly as long as this database is open (the app lock's
  // session: the unlocked secret and the key derived from it). The database only owns it; it is
  // reached through a guard, so under the same lock as the connection.
  struct Attachment {
    virtual ~Attachment() = default;
  };

  // Creates `dir` (and parents) 0700, opens or creates "zennick.db" in it and applies the
  // connection settings. Creates no table. The folder is set to 0700 and the file and its
  // companions (-wal, -shm) to 0600 even when they already existed.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& dir);
  // Opens or creates the database file `file` (missing folders made 0700; the file and its
  // companions set to 0600) with the same settings. Refuses a link in place of the file.
  static Result<std::unique_ptr<Database>> open_file(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  class Guard {
   public:
    explicit Guard(Database& d) : lock_(d.mutex_), conn_(d.handle_), attachment_(d.attachment_) {}
    Connection& conn() { return conn_; }
    Connection* operator->() { return &conn_; }
    std::unique_ptr<Attachment>& attachment() { return attachment_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Connection conn_;
    std::unique_ptr<Attachment>& attachment_;
  };
  // Exclusive access for the guard's lifetime. Not re-entrant: never lock twice on one thread.
  Guard lock() { return Guard(*this); }

  const std::filesystem::path& file_path() const { return path_; }

 private:
  Database(sqlite3* handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  sqlite3* handle_;
  std::filesystem::path path_;
  std::mutex mutex_;
  std::unique_ptr<Attachment> attachment_;
};

inline constexpr const char* kDatabaseFileName = "zennick.db";

}  // namespace db
