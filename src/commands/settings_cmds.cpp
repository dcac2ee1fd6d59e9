/*
 * Passes each settings call to services::settings and returns its result, adding no defaults or
 * checks.
 */
#include "commands/settings_cmds.hpp"

#include "services/settings.hpp"

namespace commands::settings_cmds {

CommandResult<AppSettings> get_settings(db::Database& db) {
  return services::settings::get(db);
}

CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings) {
  return services::settings::save(db, settings);
}

CommandResult<std::optional<int32_t>> get_zoom(db::Database& db) {
  return services::settings::zoom(db);
}

// The percent goes on unchecked; which steps are allowed is decided in the service.
CommandResult<Unit> save_zoom(db::Database& db, int32_t percent) {
  return services::settings::save_zoom(db, percent);
}

}  // namespace commands::settings_cmds
