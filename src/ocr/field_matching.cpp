#include "ocr/field_matching.hpp"

#include <optional>
#include <string>

#include "ocr/text_lines.hpp"

namespace ocr {
namespace {

// Drops leading colons (ASCII and full-width) and Unicode white space.
std::string_view strip_separators(std::string_view rest) {
  size_t pos = 0;
  while (pos < rest.size()) {
    size_t len = 0;
    const char32_t c = decode_at(rest, pos, len);
    if (c != U':' && c != U'\uFF1A' && !is_unicode_space(c)) break;
    pos += len;
  }
  return rest.substr(pos);
}

// Where `name` occurs in `line` with a non-empty value after it: the value, else nothing.
// An empty name is found at the start.
std::optional<std::string_view> value_after(std::string_view line, std::string_view name) {
  const size_t at = line.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view value = strip_separators(line.substr(at + name.size()));
  if (value.empty()) return std::nullopt;
  return value;
}

// The value `field` takes from `line`: after its own name, else after the first of its aliases
// that leaves one. Blank aliases never match.
std::optional<std::string_view> field_value(std::string_view line, const CertFieldDef& field) {
  if (auto value = value_after(line, field.field_name)) return value;
  for (const std::string& alias : field.aliases) {
    if (trim_unicode_space(alias).empty()) continue;
    if (auto value = value_after(line, alias)) return value;
  }
  return std::nullopt;
}

}  // namespace

FieldMatchResult match_fields(const std::vector<CertFieldDef>& fields, std::string_view ocr_text) {
  // Arguments arrive as JSON strings and are valid UTF-8; decoding guards against anything else.
  const std::string text = to_valid_utf8(ocr_text);
  FieldMatchResult result;
  int32_t index = -1;
  for (std::string_view raw : split_lines(text)) {
    ++index;
    const std::string_view line = trim_unicode_space(raw);
    if (line.empty()) continue;
    bool matched = false;
    for (const CertFieldDef& field : fields) {
      const auto value = field_value(line, field);
      if (!value) continue;
      result.matches.push_back(
          FieldMatch{field.id, field.field_name, std::string(*value), kMatchConfidence, index});
      matched = true;
      break;
    }
    if (!matched) result.unmatched_text.emplace_back(line);
  }
  return result;
}

}  // namespace ocr
