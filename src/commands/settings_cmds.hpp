#pragma once
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::settings_cmds {
CommandResult<AppSettings> get_settings(db::Database& db);
CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings);
}  // namespace commands::settings_cmds
