#pragma once
#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::settings_repo {
// Never fails: every unreadable setting yields its default.
AppSettings get_settings(Database& database);
// All three values or none.
Status<> save_settings(Database& database, const AppSettings& settings);
}  // namespace db::settings_repo
