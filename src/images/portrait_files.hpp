#pragma once
// Résumé portraits as files: <data folder>/resume-photos/<name>, the folder 0700 and each file
// 0600, written complete before it is named and read without following a link. Names are the
// plain names this program makes (a uuid and ".png"); a stored name is not trusted to be one.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace images {

inline constexpr std::string_view kPortraitFolder = "resume-photos";
// A stored portrait is a PNG of at most kPortraitWidth × kPortraitHeight: far below this.
inline constexpr size_t kMaxPortraitBytes = 4 * 1024 * 1024;

// A new file name for a portrait.
std::string new_portrait_name();
Status<> write_portrait(const std::filesystem::path& data_dir, std::string_view name,
                        std::span<const uint8_t> bytes);
// The whole file; refuses a name this program would not make, a link, and a file over
// kMaxPortraitBytes.
Result<std::vector<uint8_t>> read_portrait(const std::filesystem::path& data_dir,
                                           std::string_view name);
// Removes the file; a missing one is not an error.
Status<> remove_portrait(const std::filesystem::path& data_dir, std::string_view name);

}  // namespace images
