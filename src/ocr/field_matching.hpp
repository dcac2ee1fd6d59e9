#pragma once
// Proposes field values from recognised text: for each line, the first field of the type
// whose name, one of its aliases or a label documents print for it occurs in it and leaves a
// non-empty rest gets that rest as its value, with the line's index so the value can be shown
// where it was read.
#include <string_view>
#include <vector>

#include "models/records.hpp"

namespace ocr {

inline constexpr double kMatchConfidence = 0.8;

// `fields` in the type's order; `ocr_text` holds lines separated by line feeds.
FieldMatchResult match_fields(const std::vector<CertFieldDef>& fields, std::string_view ocr_text);

}  // namespace ocr
