#pragma once
// The one transaction type: every write of more than one statement runs inside one, so a
// failure or a crash part-way leaves nothing of it behind.
#include <utility>

#include "db/connection.hpp"

namespace db {

// BEGIN IMMEDIATE on begin(); ROLLBACK on destruction unless commit() succeeded. Runs under the
// caller's lock (the Connection of a Database::Guard); transactions do not nest.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  Status<> commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace db
