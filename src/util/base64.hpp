#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) for stored cipher texts, the
// database salt and pictures from the page.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace util::base64 {
// Canonical padded text: 4 * ceil(n / 3) characters.
std::string encode(std::span<const uint8_t> bytes);
// Accepts only the canonical encoding: standard alphabet, length a multiple of 4, "=" only as
// the final one or two characters, and zero bits left over in the last data character.
// The error text says what is wrong and where.
Result<std::vector<uint8_t>> decode(std::string_view text);
// The same into a buffer the caller reuses (cleared on error), for opening many values.
Result<Unit> decode_into(std::string_view text, std::vector<uint8_t>& out);
}  // namespace util::base64
