#pragma once
// In-process data folders for backup tests: each a started core with its own account, filled
// through the command table, and read back whole through the backup's own snapshot.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/context.hpp"
#include "backup/contents.hpp"
#include "db/user_repo.hpp"

namespace backup_test {

using nlohmann::json;

// Cheap key derivation for backups written by tests.
inline constexpr backup::kdf::Params kFastKdf{1, 64};

class Folder {
 public:
  // Starts the core on `dir` and signs in `account` (stored as the user_state row).
  Folder(const std::filesystem::path& dir, const std::string& account);

  json ok(const std::string& command, const json& args = json::object());
  std::string error(const std::string& command, const json& args = json::object());
  void sql(const std::string& statements);
  int64_t count(const std::string& query);

  // Every row a backup would hold, values decrypted under this folder's key.
  backup::Contents snapshot();

  app::Context& ctx() { return *ctx_; }
  const std::filesystem::path& dir() const { return dir_; }
  const UserInfo& account() const { return account_; }
  std::filesystem::path desktop() const { return dir_ / "Desktop"; }

 private:
  std::filesystem::path dir_;
  UserInfo account_;
  std::unique_ptr<app::Context> ctx_;
};

// Fills `f` with every kind of record: an edited preset, a user type with an encrypted choice
// field, certificates with encrypted values (one deleted, one with a value sealed under another
// key), pictures added through the command table (two under this folder's key, one with
// recognised text, one with a scan made between corners set by hand and turned by 90°, marked
// as the back, the other marked as the front; one more stored while another account was signed
// in), résumés with links and a hidden section, and settings.
void fill_every_kind(Folder& f);

// Rows compare equal apart from the export time stamp.
void expect_same_rows(const backup::Contents& a, const backup::Contents& b);

}  // namespace backup_test
