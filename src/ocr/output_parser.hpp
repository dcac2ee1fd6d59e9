#pragma once
// Turns the recogniser's standard output into an OcrResult. Each line is
// text, confidence, x, y, width and height separated by tabs; a line "quality TAB reason" says
// why the photo does not read reliably (one of kQualityReasons).
#include <optional>
#include <string_view>

#include "models/records.hpp"

namespace ocr {

// `output` may hold any bytes; invalid UTF-8 becomes U+FFFD. Malformed lines are skipped
// (fewer than six fields) and unreadable numbers read as 0.
OcrResult parse_recogniser_output(std::string_view output);

inline constexpr std::string_view kQualityReasons[] = {"blurred", "too_dark", "too_small",
                                                       "no_document"};

// A signed 32-bit decimal: optional "+" or "-", then one or more ASCII digits, nothing else.
std::optional<int32_t> parse_int32_strict(std::string_view field);

// A decimal floating-point number as the whole field, or nothing.
std::optional<double> parse_decimal(std::string_view field);

}  // namespace ocr
