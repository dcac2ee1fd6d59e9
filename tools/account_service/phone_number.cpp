/*
 * Reduces a phone number as people type it to a single 11-digit key, or to nothing when the
 * remainder is not exactly 11 digits.
 */
#include "phone_number.hpp"

#include <algorithm>
#include <array>

namespace account_service {

std::optional<std::string> normalise_phone(std::string_view text) {
  constexpr size_t kDigits = 11;
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '-') compact.push_back(c);
  }
  std::string_view number = compact;
  static constexpr std::array<std::string_view, 3> kCountryPrefixes = {"+86", "0086", "86"};
  for (std::string_view prefix : kCountryPrefixes) {
    // Comparing the whole length protects an 11-digit number that itself begins with 86: it is not
    // 13 characters long, so nothing is cut.
    if (number.size() == prefix.size() + kDigits && number.starts_with(prefix)) {
      number.remove_prefix(prefix.size());
      break;
    }
  }
  const bool digits =
      std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (number.size() != kDigits || !digits) return std::nullopt;
  return std::string(number);
}

}  // namespace account_service
