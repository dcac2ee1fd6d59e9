#include "commands/settings_cmds.hpp"

#include "db/settings_repo.hpp"

namespace commands::settings_cmds {
CommandResult<AppSettings> get_settings(db::Database& db) {
  return db::settings_repo::get_settings(db);
}
CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings) {
  if (auto s = db::settings_repo::save_settings(db, settings); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return Unit{};
}
}  // namespace commands::settings_cmds
