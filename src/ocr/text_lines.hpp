#pragma once
// Text helpers shared by the recogniser output parser and field matching.
#include <string>
#include <string_view>
#include <vector>

#include "util/utf8.hpp"

namespace ocr {

using util::to_valid_utf8;

// Splits at line feeds; a carriage return directly before a line feed goes with it, a last
// line without a line feed counts, and a final line feed adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// Decodes the code point at `pos` of valid UTF-8 text and returns its byte length in `len`.
char32_t decode_at(std::string_view text, size_t pos, size_t& len);

}  // namespace ocr
