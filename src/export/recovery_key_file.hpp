#pragma once
// The app lock's recovery key as a small text file on the desktop, for the owner to keep apart
// from the computer (a USB stick, a printout). Written by the export rules: a new name, 0600,
// complete before it is named, never through a link.
#include <filesystem>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace exporting::recovery_key_file {

// Longest key accepted: the core's keys are far shorter; this only bounds what the page sends.
inline constexpr size_t kMaxKeyChars = 128;

// Whether `key` looks like a recovery key: 1..kMaxKeyChars ASCII letters, digits and "-", with
// at least one letter or digit. Nothing else can land in the file.
bool plausible_key(std::string_view key);

// The file's text: what the key is for and how to use it, the key, the date it was saved.
std::string text(std::string_view key, std::string_view saved_at);

// Writes "Zennick恢复密钥_%Y%m%d_%H%M%S.txt" into `desktop_dir`; returns its path. A key that is
// not plausible is refused (export error) and nothing is written.
CommandResult<std::string> write(const std::filesystem::path& desktop_dir, std::string_view key);

}  // namespace exporting::recovery_key_file
