#pragma once
// The stand-in service's accounts: one stable user id per phone number, kept in a small SQLite
// file of its own (never the application's database).
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "util/result.hpp"

namespace account_service {

class AccountStore {
 public:
  // Opens or creates the file (and its folder) and the table.
  static Result<std::unique_ptr<AccountStore>> open(const std::filesystem::path& file);
  ~AccountStore();
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  // The phone's user id, created (random UUID) on its first sign-in.
  Result<std::string> user_id_for(const std::string& phone);

 private:
  explicit AccountStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace account_service
