#pragma once
// Per-user folders as the XDG base-directory and user-dirs conventions define them.
#include <filesystem>

#include "util/result.hpp"

namespace shell {
// $XDG_DATA_HOME (or ~/.local/share) joined with `app_id`.
Result<std::filesystem::path> app_data_dir(const char* app_id);
// XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop; "." when there is no home directory.
std::filesystem::path desktop_dir();
// The folder holding the running executable (programs installed beside it live there).
std::filesystem::path executable_dir();
// The recogniser program: beside the executable in a build folder, else in the installed
// layout's libexec folder (<prefix>/bin/zennick -> <prefix>/libexec/zennick/zennick-ocr).
std::filesystem::path recogniser_path();
// The picture helper, found the same way (<prefix>/libexec/zennick/zennick-picture).
std::filesystem::path picture_helper_path();
// The scan helper (zennick-scan), found the same way.
std::filesystem::path scan_helper_path();
}  // namespace shell
