/*
 * Hands the account commands on to services::account and returns its results unchanged. It keeps
 * no state and checks no argument, so phone and code arrive there as given. Only request_code is
 * passed no database.
 */
#include "commands/auth_cmds.hpp"

#include "services/account.hpp"

namespace commands::auth_cmds {

CommandResult<std::optional<UserInfo>> get_local_user(db::Database& db) {
  return services::account::local_user(db);
}

CommandResult<Unit> request_code(const std::string& base_url, const std::string& phone) {
  return services::account::request_code(base_url, phone);
}

CommandResult<UserInfo> login(db::Database& db, const std::string& base_url,
                              const std::string& phone, const std::string& code) {
  return services::account::sign_in(db, base_url, phone, code);
}

CommandResult<Unit> logout(db::Database& db) {
  return services::account::sign_out(db);
}

}  // namespace commands::auth_cmds
