#include "db/transaction.hpp"

namespace db {

Result<Transaction> Transaction::begin(Connection& conn) {
  // IMMEDIATE: take the write lock now, so a busy file fails before any statement has run.
  if (auto s = conn.exec_batch("BEGIN IMMEDIATE"); !s) return s.error();
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // Best effort: if ROLLBACK itself fails SQLite has already ended the transaction.
  if (conn_ && sqlite3_get_autocommit(conn_->raw()) == 0) (void)conn_->exec_batch("ROLLBACK");
}

Status<> Transaction::commit() {
  auto s = conn_->exec_batch("COMMIT");
  if (s) conn_ = nullptr;
  return s;
}

}  // namespace db
