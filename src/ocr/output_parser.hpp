#pragma once
// Turns the recogniser's standard output into an OcrResult. Each line is
// text, confidence, x, y, width and height separated by tabs, optionally followed by the
// probability of each character of the text in whole percent, separated by commas; a line
// "quality TAB reason" says why the photo does not read reliably (one of kQualityReasons).
#include <optional>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace ocr {

// `output` may hold any bytes; invalid UTF-8 becomes U+FFFD. Malformed lines are skipped
// (fewer than six fields) and unreadable numbers read as 0. A line's character probabilities
// give its block the runs of characters below kUncertainPercent (white space never counts);
// probabilities that are malformed, more than kMaxLineCharacters or not one per character of
// the text leave the block without them, as does output without them.
OcrResult parse_recogniser_output(std::string_view output);

// A character read with a lower probability than this (in percent) is marked as possibly
// wrong. Chosen on the tuning set (bench/ocr/README.md).
inline constexpr int kUncertainPercent = 75;
// No document line is this long; longer lists of probabilities are not read.
inline constexpr size_t kMaxLineCharacters = 1024;

// The runs of characters of `text` (valid UTF-8) whose probabilities, one per code point in
// whole percent, are below kUncertainPercent; nothing when `percents` does not fit the text.
std::optional<std::vector<CharSpan>> uncertain_spans(std::string_view text,
                                                     const std::vector<int>& percents);

// The probabilities field: integers 0 to 100 separated by single commas, at most
// kMaxLineCharacters of them; nothing when malformed.
std::optional<std::vector<int>> parse_percents(std::string_view field);

inline constexpr std::string_view kQualityReasons[] = {"blurred", "too_dark", "too_small",
                                                       "no_document"};

// A signed 32-bit decimal: optional "+" or "-", then one or more ASCII digits, nothing else.
std::optional<int32_t> parse_int32_strict(std::string_view field);

// A decimal floating-point number as the whole field, or nothing.
std::optional<double> parse_decimal(std::string_view field);

}  // namespace ocr
