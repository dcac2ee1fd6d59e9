#pragma once
// The names besides its own that recognition matches a field by, stored in the field's
// `aliases_json` column as a JSON array of strings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// The column text for `aliases`: blank names, repeats and the field's own name left out.
std::string aliases_to_column(const std::vector<std::string>& aliases, std::string_view field_name);

// The aliases a column holds. The file may have been written by anything: a text that is not a
// JSON array reads as none, and members that are not strings are skipped.
std::vector<std::string> aliases_from_column(const std::optional<std::string>& column);

}  // namespace db
