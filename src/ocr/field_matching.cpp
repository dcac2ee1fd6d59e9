#include "ocr/field_matching.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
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

// The labels documents print for a field where they differ from its usual name: a Chinese
// identity card prints "公民身份号码" for 身份证号 and "有效期限" for 有效期. Any field of such a
// name, preset or made by the person, is matched by them; they need no stored aliases, so files
// made before a label was known benefit too. A label that is only the first word of longer
// labels (出生 of 出生地点) only counts when a digit follows it, since it then names a date or
// number.
struct PrintedLabel {
  std::string_view field_name;
  std::string_view label;
  bool needs_digit = false;
};
constexpr std::array kPrintedLabels = {
    PrintedLabel{"身份证号", "公民身份号码"}, PrintedLabel{"身份证号", "身份号码"},
    PrintedLabel{"出生日期", "出生", true},   PrintedLabel{"有效期", "有效期限"},
    PrintedLabel{"有效期", "有效期至"},       PrintedLabel{"护照号", "护照号码"},
    PrintedLabel{"签发地", "签发地点"},       PrintedLabel{"驾照类型", "准驾车型"},
    PrintedLabel{"驾照号", "证号", true},     PrintedLabel{"发证机构", "发证机关"},
};

bool starts_with_digit(std::string_view value) {
  return !value.empty() && value.front() >= '0' && value.front() <= '9';
}

// The value `field` takes from `line`: after the longest of its name, its aliases and its
// printed labels that occurs and leaves one (有效期限 over 有效期, which would leave "限 …");
// on equal lengths the name, then the aliases in order. Blank aliases never match.
std::optional<std::string_view> field_value(std::string_view line, const CertFieldDef& field) {
  std::optional<std::string_view> best;
  size_t best_length = 0;
  auto consider = [&](std::string_view label, bool needs_digit) {
    if (best && label.size() <= best_length) return;
    auto value = value_after(line, label);
    if (!value || (needs_digit && !starts_with_digit(*value))) return;
    best = value;
    best_length = label.size();
  };
  consider(field.field_name, false);
  for (const std::string& alias : field.aliases) {
    if (trim_unicode_space(alias).empty()) continue;
    consider(alias, false);
  }
  for (const PrintedLabel& printed : kPrintedLabels) {
    if (printed.field_name == field.field_name) consider(printed.label, printed.needs_digit);
  }
  return best;
}

size_t code_points(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0, len = 0; pos < text.size(); pos += len, ++n) decode_at(text, pos, len);
  return n;
}

}  // namespace

std::vector<CharSpan> spans_within(std::string_view line, std::string_view value,
                                   std::vector<CharSpan> spans) {
  // `value` is a view into `line`: its first character's index is the count before it.
  const auto offset = static_cast<int64_t>(
      code_points(line.substr(0, static_cast<size_t>(value.data() - line.data()))));
  const auto length = static_cast<int64_t>(code_points(value));
  std::sort(spans.begin(), spans.end(),
            [](const CharSpan& a, const CharSpan& b) { return a.start < b.start; });
  std::vector<CharSpan> out;
  for (const CharSpan& s : spans) {
    const int64_t start = std::max<int64_t>(s.start, offset) - offset;
    const int64_t end = std::min<int64_t>(int64_t{s.start} + s.length, offset + length) - offset;
    if (end <= start) continue;
    if (!out.empty() && out.back().start + out.back().length >= start) {
      const int64_t joined_end = std::max<int64_t>(out.back().start + out.back().length, end);
      out.back().length = static_cast<int32_t>(joined_end - out.back().start);
    } else {
      out.push_back(CharSpan{static_cast<int32_t>(start), static_cast<int32_t>(end - start)});
    }
  }
  return out;
}

FieldMatchResult match_fields(const std::vector<CertFieldDef>& fields, std::string_view ocr_text,
                              const std::optional<std::vector<LineSpan>>& uncertain) {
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
      FieldMatch match{field.id, field.field_name, std::string(*value), kMatchConfidence,
                       index,    std::nullopt};
      if (uncertain) {
        std::vector<CharSpan> on_line;
        for (const LineSpan& s : *uncertain) {
          if (s.line == index) on_line.push_back(CharSpan{s.start, s.length});
        }
        match.uncertain = spans_within(raw, *value, std::move(on_line));
      }
      result.matches.push_back(std::move(match));
      matched = true;
      break;
    }
    if (!matched) result.unmatched_text.emplace_back(line);
  }
  return result;
}

}  // namespace ocr
