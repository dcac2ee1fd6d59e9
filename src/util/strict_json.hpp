#pragma once
// JSON reading that refuses a member given twice in one object (nlohmann keeps the last one
// silently) and input nested too deep, for messages from the page, bodies from the account
// service and backup manifests.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace util {

// Bounds on what one parse builds. Both are checked while reading, before the value in question
// is built: input nested deeper, or holding more values, is refused part-way.
struct JsonLimits {
  std::size_t max_depth = 64;  // arrays and objects inside one another
  std::size_t max_values = SIZE_MAX;
};

struct JsonRefusal {
  enum class Kind { Invalid, TooDeep, TooMany } kind;
  std::string text;
};

Result<nlohmann::json, JsonRefusal> parse_json_bounded(std::string_view text,
                                                       const JsonLimits& limits);

// With the default limits (nesting up to 64 levels).
Result<nlohmann::json> parse_json_strict(std::string_view text);

}  // namespace util
