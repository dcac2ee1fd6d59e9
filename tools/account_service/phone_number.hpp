#pragma once
// Mainland mobile numbers as the stand-in account service keys them: 11 digits.
#include <optional>
#include <string>
#include <string_view>

namespace account_service {

// The 11-digit form of `text`: spaces and dashes are dropped, then a "+86", "0086" or "86"
// country prefix in front of 11 digits; anything that is not 11 digits then has no form.
std::optional<std::string> normalise_phone(std::string_view text);

}  // namespace account_service
