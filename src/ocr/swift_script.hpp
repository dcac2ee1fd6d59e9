#pragma once
// The script the macOS `swift` interpreter runs to recognise text with the system's Vision
// framework. Kept on every platform so its text stays under test.
#include <string>
#include <string_view>

namespace ocr {

// Backslashes doubled first, then every double quote preceded by a backslash.
std::string escape_for_script(std::string_view path);

// The recognition script with `escaped_path` between the quotes of the "let url" line.
std::string build_swift_script(std::string_view escaped_path);

}  // namespace ocr
