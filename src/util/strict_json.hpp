#pragma once
// JSON reading that refuses a member given twice in one object (nlohmann keeps the last one
// silently), for messages from the page and bodies from the account service.
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.hpp"

namespace util {
Result<nlohmann::json> parse_json_strict(std::string_view text);
}
