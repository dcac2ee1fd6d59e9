#pragma once
#include <cstdint>
#include <optional>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::settings_repo {
// Never fails: every unreadable setting yields its default.
AppSettings get_settings(Database& database);
// All three values or none.
Status<> save_settings(Database& database, const AppSettings& settings);
// The page zoom in percent, kept beside the settings above; none when it was never stored or the
// stored text is not a whole number. Which numbers are allowed is the caller's rule.
std::optional<int32_t> get_zoom(Database& database);
Status<> save_zoom(Database& database, int32_t percent);
}  // namespace db::settings_repo
