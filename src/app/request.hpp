#pragma once
// The first step of every call, shared by the window's bridge and the headless runner: the
// request's JSON text, refused unread when it is over the request bound.
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.hpp"

namespace app {

Result<nlohmann::json> parse_request(std::string_view text);

// The text of a request over the bound, for a caller that drops such a request unread.
std::string request_too_large_text();

}  // namespace app
