#pragma once
// Proposes field values from recognised text: for each line, the first field of the type
// whose name, one of its aliases or a label documents print for it occurs in it and leaves a
// non-empty rest gets that rest as its value, with the line's index so the value can be shown
// where it was read.
#include <optional>
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace ocr {

inline constexpr double kMatchConfidence = 0.8;

// `fields` in the type's order; `ocr_text` holds lines separated by line feeds. `uncertain`, when
// given, names the characters of the lines the recogniser was unsure of; each match then carries
// those of its value (runs outside the value or its line are left out).
FieldMatchResult match_fields(const std::vector<CertFieldDef>& fields, std::string_view ocr_text,
                              const std::optional<std::vector<LineSpan>>& uncertain = std::nullopt);

// The runs of `spans` (code point offsets in `line`) that fall in `value`, a part of `line`,
// as offsets in `value`, in order, overlapping and touching runs joined.
std::vector<CharSpan> spans_within(std::string_view line, std::string_view value,
                                   std::vector<CharSpan> spans);

}  // namespace ocr
