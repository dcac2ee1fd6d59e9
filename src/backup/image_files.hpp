#pragma once
// The files behind cert_image rows: read in clear for a backup, written back for a restore.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace backup::image_files {

struct Stored {
  std::string file_path;       // as kept in cert_image.file_path
  std::string thumbnail_path;  // as kept in cert_image.thumbnail_path ('' when none)
};

// The bytes in clear of the file a cert_image path names (relative paths are under the data
// folder). An empty path reads as no bytes.
Result<std::vector<uint8_t>> read(const std::filesystem::path& data_dir, const std::string& path,
                                  std::span<const uint8_t> data_key);

// Writes the picture (and thumbnail, when given) of image `image_id` under the data folder,
// owner-only, complete before named. Returns the paths to store in its row.
Result<Stored> write(const std::filesystem::path& data_dir, const std::string& image_id,
                     std::span<const uint8_t> image, std::span<const uint8_t> thumbnail,
                     std::span<const uint8_t> data_key);

// Removes the files of a row (best effort: a file already gone is fine).
void remove(const std::filesystem::path& data_dir, const Stored& stored);

}  // namespace backup::image_files
