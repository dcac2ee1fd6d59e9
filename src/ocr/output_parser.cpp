#include "ocr/output_parser.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "ocr/text_lines.hpp"

namespace ocr {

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
    if (field.empty() || field[0] == '-' || field[0] == '+') return std::nullopt;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

OcrResult parse_recogniser_output(std::string_view output) {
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
