#pragma once
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::auth_cmds {
CommandResult<std::optional<UserInfo>> get_local_user(db::Database& db);
// `base_url`: the account service's base URL in force for this process.
CommandResult<Unit> request_code(const std::string& base_url, const std::string& phone);
CommandResult<UserInfo> login(db::Database& db, const std::string& base_url,
                              const std::string& phone, const std::string& code);
CommandResult<Unit> logout(db::Database& db);
}  // namespace commands::auth_cmds
