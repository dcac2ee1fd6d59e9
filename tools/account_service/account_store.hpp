#pragma once
// The stand-in service's accounts: one stable user id per phone number, kept in a small SQLite
// file of its own (never the application's database).
#include <filesystem>
#include <memory>
#include <string>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace account_service {

class AccountStore {
 public:
  // Opens or creates the file (and its folder) and the table.
  static Result<std::unique_ptr<AccountStore>> open(const std::filesystem::path& file);

  // The phone's user id, created (random UUID) on its first sign-in.
  Result<std::string> user_id_for(const std::string& phone);

 private:
  explicit AccountStore(std::unique_ptr<db::Database> db) : db_(std::move(db)) {}
  std::unique_ptr<db::Database> db_;
};

}  // namespace account_service
