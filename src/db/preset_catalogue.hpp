#pragma once
#include "db/connection.hpp"

namespace db::cert_repo {
// Writes the five preset certificate types and their fields when no preset type exists.
Status<> seed_preset_types(Database& database);
}  // namespace db::cert_repo
