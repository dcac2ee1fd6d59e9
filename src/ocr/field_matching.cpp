#include "ocr/field_matching.hpp"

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

}  // namespace

FieldMatchResult match_fields(const std::vector<CertFieldDef>& fields, std::string_view ocr_text) {
  // Arguments arrive as JSON strings and are valid UTF-8; decoding guards against anything else.
  const std::string text = to_valid_utf8(ocr_text);
  FieldMatchResult result;
  for (std::string_view raw : split_lines(text)) {
    const std::string_view line = trim_unicode_space(raw);
    if (line.empty()) continue;
    bool matched = false;
    for (const CertFieldDef& field : fields) {
      const size_t at = line.find(field.field_name);  // an empty name is found at 0
      if (at == std::string_view::npos) continue;
      const std::string_view value = strip_separators(line.substr(at + field.field_name.size()));
      if (value.empty()) continue;
      result.matches.push_back(
          FieldMatch{field.id, field.field_name, std::string(value), kMatchConfidence});
      matched = true;
      break;
    }
    if (!matched) result.unmatched_text.emplace_back(line);
  }
  return result;
}

}  // namespace ocr
