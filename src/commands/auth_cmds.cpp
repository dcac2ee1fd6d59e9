#include "commands/auth_cmds.hpp"

#include "commands/not_yet.hpp"

namespace commands::auth_cmds {
CommandResult<std::optional<UserInfo>> get_local_user(db::Database&) {
  return not_yet_available("get_local_user");
}
CommandResult<Unit> request_code(const std::string&, const std::string&) {
  return not_yet_available("request_code");
}
CommandResult<UserInfo> login(db::Database&, const std::string&, const std::string&,
                              const std::string&) {
  return not_yet_available("login");
}
CommandResult<Unit> logout(db::Database&) { return not_yet_available("logout"); }
}  // namespace commands::auth_cmds
