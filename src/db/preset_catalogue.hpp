#pragma once
#include <optional>
#include <string_view>

#include "db/connection.hpp"

namespace db::preset_catalogue {
// The built-in encryption flag of field `field_name` of the preset type with icon key `icon`;
// nothing when the catalogue has no such preset or field.
std::optional<bool> preset_field_encrypted(std::string_view icon, std::string_view field_name);

// Writes the five preset certificate types and their fields when no preset type exists.
Status<> seed_preset_types(Connection& conn);
}  // namespace db::preset_catalogue
