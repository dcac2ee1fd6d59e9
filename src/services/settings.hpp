#pragma once
// The application's settings and the page zoom: defaults, how stored text reads, allowed values.
#include <cstdint>
#include <optional>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::settings {

// The zoom levels the page steps through with Ctrl+= / Ctrl+-, in percent.
inline constexpr int32_t kZoomSteps[] = {50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};

// Each value as stored, or its default when missing or unreadable ("light", "zh-CN", false);
// only the exact text "true" reads as a set master password.
AppSettings get(db::Database& db);
// All three values or none.
CommandResult<Unit> save(db::Database& db, const AppSettings& settings);

// The page zoom in percent, one of kZoomSteps; none until one is saved (or when what is stored is
// not one of the steps), so the page can bring over a level it kept itself before.
std::optional<int32_t> zoom(db::Database& db);
// Refuses a percent that is not one of kZoomSteps.
CommandResult<Unit> save_zoom(db::Database& db, int32_t percent);

}  // namespace services::settings
