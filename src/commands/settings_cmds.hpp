#pragma once
#include <cstdint>
#include <optional>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::settings_cmds {
CommandResult<AppSettings> get_settings(db::Database& db);
CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings);
// The page zoom in percent, or null (services/settings.hpp has the allowed steps).
CommandResult<std::optional<int32_t>> get_zoom(db::Database& db);
CommandResult<Unit> save_zoom(db::Database& db, int32_t percent);
}  // namespace commands::settings_cmds
