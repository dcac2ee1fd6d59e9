#pragma once
#include <string>
#include <string_view>

namespace util {
// `bytes` as valid UTF-8: each maximal ill-formed subpart becomes one U+FFFD (the Unicode
// standard's recommended practice). For texts that travel on as JSON: error messages, paths,
// the recogniser's output.
std::string to_valid_utf8(std::string_view bytes);
}  // namespace util
