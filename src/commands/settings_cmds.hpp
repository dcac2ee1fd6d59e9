#pragma once
#include <cstdint>
#include <optional>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::settings_cmds {
CommandResult<AppSettings> get_settings(db::Database& db);
CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings);
// The page zoom in percent, one of kZoomSteps; null until one is saved (or when what is stored is
// not one of the steps), so the page can bring over a level it kept itself before.
CommandResult<std::optional<int32_t>> get_zoom(db::Database& db);
// Refuses a percent that is not one of kZoomSteps.
CommandResult<Unit> save_zoom(db::Database& db, int32_t percent);

// The zoom levels the page steps through with Ctrl+= / Ctrl+-, in percent.
inline constexpr int32_t kZoomSteps[] = {50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
}  // namespace commands::settings_cmds
