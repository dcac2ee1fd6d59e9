#pragma once
// The first step of every call, shared by the window's bridge and the headless runner: the
// request's JSON text, refused unread when it is over the largest request bound, read with
// bounds on its nesting and its number of values, then held to its command's own bound.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace app {

// Refused unread over input_limits::kPictureRequestBytes; nested deeper than 64 levels or
// holding more than input_limits::kRequestValues values, refused while it is read.
Result<nlohmann::json> parse_request(std::string_view text);

// Whether the command's arguments carry a picture (as base64 text).
bool carries_picture(std::string_view command);

// The request bound of the command: kPictureRequestBytes for a command that carries a picture,
// kRequestBytes for any other.
std::size_t request_bound(std::string_view command);

// The refusal of a request of `size` bytes for `command`, if it is over the command's bound.
std::optional<std::string> over_request_bound(std::string_view command, std::size_t size);

// The text of a request over `bound`, for a caller that drops such a request unread.
std::string request_too_large_text(std::size_t bound);

}  // namespace app
