/*
 * Turns the recogniser's tab-separated output into an OcrResult. parse_recogniser_output splits
 * each line into fields: a two-field "quality" or "turn" line sets a property of the whole result,
 * while a line of six or more fields becomes a block of text, confidence and box. The strict
 * number parsers return nothing on malformed input; the caller then falls back to 0 or, for the
 * per-character percentages, leaves the block's uncertainty absent.
 */
#include "ocr/output_parser.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "ocr/text_lines.hpp"

namespace ocr {

// Accepts one optional sign and then digits only, up to the end of the field; blanks, an empty
// field or a lone sign give nothing.
std::optional<int32_t> parse_int32_strict(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || field[0] == '-')) {
    negative = field[0] == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Stopping here keeps the 64-bit magnitude from overflowing on long input. The extra 1 lets
    // "-2147483648" through, while the same digits without the minus fail the range check below.
    if (magnitude > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> parse_decimal(std::string_view field) {
  // Digits with an optional sign, point and exponent only: "inf" and "nan" would make the
  // JSON number unwritable, so they do not count as numbers here.
  if (field.find_first_not_of("0123456789+-.eE") != std::string_view::npos ||
      field.find_first_of("0123456789") == std::string_view::npos) {
    return std::nullopt;
  }
  if (field[0] == '+') {  // from_chars refuses a leading "+"
    field.remove_prefix(1);
    // Without this check "+-5" would be read as -5 once the plus is gone.
    if (field.empty() || field[0] == '-' || field[0] == '+') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be consumed, so "1.5-2" is refused, as is a value out of double's range
  // such as "1e999".
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// Reads a comma-separated list of 0 to 100: "100,7" gives {100, 7}. An empty field, a trailing
// comma or one bad entry rejects the whole list.
std::optional<std::vector<int>> parse_percents(std::string_view field) {
  std::vector<int> out;
  size_t pos = 0;
  while (true) {
    // One to three digits, then a comma or the end.
    int value = 0;
    size_t digits = 0;
    // Reading stops at a fourth digit, which is enough to refuse the entry and keeps `value` from
    // overflowing.
    while (pos < field.size() && field[pos] >= '0' && field[pos] <= '9' && digits < 4) {
      value = value * 10 + (field[pos] - '0');
      ++pos, ++digits;
    }
    if (digits == 0 || digits > 3 || value > 100) return std::nullopt;
    if (out.size() == kMaxLineCharacters) return std::nullopt;
    out.push_back(value);
    if (pos == field.size()) return out;
    if (field[pos] != ',') return std::nullopt;
    ++pos;
  }
}

// Expects one percentage per code point of `text`, white space included, and gives nothing when
// the counts differ, as the offsets could not be relied on. Low percentages at 2, 3 and 5 give the
// runs {2, 2} and {5, 1}.
std::optional<std::vector<CharSpan>> uncertain_spans(std::string_view text,
                                                     const std::vector<int>& percents) {
  std::vector<CharSpan> spans;
  size_t index = 0;
  for (size_t pos = 0, len = 0; pos < text.size(); pos += len, ++index) {
    const char32_t c = decode_at(text, pos, len);
    if (index >= percents.size()) return std::nullopt;
    // White space is never marked but still uses up its percentage, so it also splits a run.
    if (percents[index] >= kUncertainPercent || is_unicode_space(c)) continue;
    const auto at = static_cast<int32_t>(index);
    if (!spans.empty() && spans.back().start + spans.back().length == at) {
      ++spans.back().length;
    } else {
      spans.push_back(CharSpan{at, 1});
    }
  }
  if (index != percents.size()) return std::nullopt;
  return spans;
}

OcrResult parse_recogniser_output(std::string_view output) {
  // The fields below are views, so this copy must live through the loop; blocks take their own
  // strings.
  const std::string text = to_valid_utf8(output);
  OcrResult result;
  // Wide enough that huge printed confidences cannot overflow the sum to infinity (not JSON).
  long double sum = 0;
  for (std::string_view line : split_lines(text)) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields.size() == 2 && fields[0] == "quality") {
      // Only the reasons the application knows; anything else would show nothing useful.
      for (std::string_view reason : kQualityReasons) {
        if (fields[1] == reason) result.quality = OcrQuality{false, std::string(reason)};
      }
      continue;
    }
    if (fields.size() == 2 && fields[0] == "turn") {
      const auto turns = parse_int32_strict(fields[1]);
      // Quarter turns become degrees, so "3" gives 270; other values leave the rotation as it was.
      if (turns && *turns >= 1 && *turns <= 3) result.rotation = *turns * 90;
      continue;
    }
    if (fields.size() < 6) continue;

    OcrBlock block;
    block.text = std::string(fields[0]);
    block.confidence = parse_decimal(fields[1]).value_or(0.0);
    block.x = parse_int32_strict(fields[2]).value_or(0);
    block.y = parse_int32_strict(fields[3]).value_or(0);
    block.width = parse_int32_strict(fields[4]).value_or(0);
    block.height = parse_int32_strict(fields[5]).value_or(0);
    // The seventh field is optional. An unreadable one costs only the uncertainty, not the block.
    if (fields.size() == 7) {
      if (auto percents = parse_percents(fields[6])) {
        block.uncertain = uncertain_spans(block.text, *percents);
      }
    }

    sum += block.confidence;
    if (!result.text.empty()) result.text += '\n';
    result.text += block.text;
    result.blocks.push_back(std::move(block));
  }
  result.confidence =
      result.blocks.empty()
          ? 0.0
          : static_cast<double>(sum / static_cast<long double>(result.blocks.size()));
  return result;
}

}  // namespace ocr
