#include "db/connection.hpp"

#include <system_error>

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

std::string Statement::text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Statement::text_or_null(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Status<> Connection::exec_batch(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return Error{text};
  }
  return Unit{};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    return Error{sqlite3_errmsg(db_)};
  }
  return Statement(db_, stmt);
}

Status<> Connection::execute(std::string_view sql, std::initializer_list<Param> params) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt.error();
  if (auto b = stmt.value().bind_all(params); !b) return b.error();
  for (;;) {
    auto r = stmt.value().step();
    if (!r) return r.error();
    if (!r.value()) return Unit{};
  }
}

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error{ec.message()};
  std::filesystem::path file = dir / kDatabaseFileName;
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string text = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close(handle);
    return Error{text};
  }
  sqlite3_extended_result_codes(handle, 0);
  Connection conn(handle);
  if (auto s = conn.exec_batch(
          "PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;");
      !s) {
    sqlite3_close(handle);
    return s.error();
  }
  return std::unique_ptr<Database>(new Database(handle, file));
}

Database::~Database() { sqlite3_close(handle_); }

}  // namespace db
