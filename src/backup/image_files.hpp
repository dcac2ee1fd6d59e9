#pragma once
// The files behind cert_image rows, for a backup: opened into clear bytes on export (the backup
// payload is encrypted as a whole), sealed again on restore under fresh names and the restoring
// folder's data key. A sealed file is bound to its own path, so it can never be moved as it is.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models/app_error.hpp"

namespace backup::image_files {

struct Stored {
  std::string file_path;       // as kept in cert_image.file_path
  std::string thumbnail_path;  // as kept in cert_image.thumbnail_path ('' when none)
};

struct Opened {
  std::vector<uint8_t> image;
  std::vector<uint8_t> thumbnail;  // empty when the row has none or it does not open
};

// The picture and thumbnail of a row in clear. Nothing when the picture cannot be had: sealed
// under another account's key, damaged, missing, or named outside the image folder. Errors only
// when the image folder itself cannot be opened.
Result<std::optional<Opened>> read(const std::filesystem::path& data_dir, const Stored& stored,
                                   std::span<const uint8_t> data_key);

// Seals the picture (and thumbnail, when given) under `data_key` as new files of the image
// folder, each complete before named, and returns the paths to store in the row. Errors:
// Encryption or Storage; nothing is left behind.
CommandResult<Stored> write(const std::filesystem::path& data_dir, std::span<const uint8_t> image,
                            std::span<const uint8_t> thumbnail, std::span<const uint8_t> data_key);

// Removes the files of a row that lie in the image folder (best effort: a file already gone is
// fine, one that stays is swept at the next start-up).
void remove(const std::filesystem::path& data_dir, const Stored& stored);

}  // namespace backup::image_files
