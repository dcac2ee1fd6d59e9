/*
 * Converts a field's aliases between a list of strings and JSON column text. Writing filters the
 * list, while reading tolerates bad text and does not filter again.
 */
#include "db/field_aliases.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace db {

std::string aliases_to_column(const std::vector<std::string>& aliases,
                              std::string_view field_name) {
  nlohmann::json out = nlohmann::json::array();
  std::vector<std::string_view> kept;
  for (const std::string& alias : aliases) {
    const bool blank = alias.find_first_not_of(" \t\r\n") == std::string::npos;
    // Comparison is exact and untrimmed: for field "Name", the list "Name", " ", "Nom", "Nom" is
    // stored as ["Nom"].
    if (blank || alias == field_name || std::ranges::find(kept, alias) != kept.end()) continue;
    kept.push_back(alias);
    out.push_back(alias);
  }
  return out.dump();
}

std::vector<std::string> aliases_from_column(const std::optional<std::string>& column) {
  std::vector<std::string> aliases;
  if (!column) return aliases;
  // With exceptions off, bad JSON yields a discarded value, which fails the array test below.
  const nlohmann::json parsed = nlohmann::json::parse(*column, nullptr, false);
  if (!parsed.is_array()) return aliases;
  for (const nlohmann::json& item : parsed) {
    if (item.is_string()) aliases.push_back(item.get<std::string>());
  }
  return aliases;
}

}  // namespace db
