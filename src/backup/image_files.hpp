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
  std::string file_path;            // as kept in cert_image.file_path
  std::string thumbnail_path;       // as kept in cert_image.thumbnail_path ('' when none)
  std::string scan_path;            // as kept in cert_image.scan_path ('' when none)
  std::string scan_thumbnail_path;  // as kept in cert_image.scan_thumbnail_path ('' when none)
};

struct Opened {
  std::vector<uint8_t> image;
  std::vector<uint8_t> thumbnail;  // empty when the row has none or it does not open
  // Both empty when the row has no scan or either of them does not open: the scan is then made
  // again from the picture.
  std::vector<uint8_t> scan;
  std::vector<uint8_t> scan_thumbnail;
};

// The picture, thumbnail and scan of a row in clear. Nothing when the picture cannot be had:
// sealed under another account's key, damaged, missing, or named outside the image folder.
// Errors only when the image folder itself cannot be opened.
Result<std::optional<Opened>> read(const std::filesystem::path& data_dir, const Stored& stored,
                                   std::span<const uint8_t> data_key);

// The bytes of one row's files; every one but the picture may be empty (none).
struct Bytes {
  std::span<const uint8_t> image;
  std::span<const uint8_t> thumbnail;
  std::span<const uint8_t> scan;
  std::span<const uint8_t> scan_thumbnail;
};

// Seals the picture (and thumbnail and scan files, when given) under `data_key` as new files of
// the image folder, each complete before named, and returns the paths to store in the row.
// Errors: Encryption or Storage; nothing is left behind.
CommandResult<Stored> write(const std::filesystem::path& data_dir, const Bytes& bytes,
                            std::span<const uint8_t> data_key);

// Removes the files of a row that lie in the image folder (best effort: a file already gone is
// fine, one that stays is swept at the next start-up).
void remove(const std::filesystem::path& data_dir, const Stored& stored);

}  // namespace backup::image_files
