#pragma once
// The flat scan kept beside each certificate picture: a second sealed file (and its thumbnail)
// in the image folder, named by the picture's row with the corners and quarter turns it was
// made with. A scan is always made from the original picture by the scan helper; a new one is
// written under new names before the row names it, and the files it replaces are removed after,
// so the row always names complete files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "db/connection.hpp"
#include "images/scan_maker.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace images {

// What to change when the scan is made again; empty members keep what the row holds.
struct ScanChange {
  std::optional<ImageCorners> corners;
  std::optional<int> rotation;
};

// The row after its scan is made: with `change` empty, only when it has none yet (a picture
// stored before scans existed, or one just added), with the stored corners and rotation or,
// when it has none, the document found in the picture; otherwise made again from the original
// with the changed corners or rotation. Errors: NotFound (no such image), Image (bad corners or
// rotation, or the helper failed), Encryption, Storage.
CommandResult<CertImage> ensure_scan(db::Database& db, const std::filesystem::path& data_dir,
                                     std::span<const uint8_t> key, const Scanner& scanner,
                                     const std::string& image_id,
                                     const std::optional<ScanChange>& change);

// "front", "back", "page:N" (N 1..99), or "" (not marked).
bool valid_side(const std::string& side);
// Marks which side of the document the picture shows. NotFound; Image for a side not allowed.
CommandResult<CertImage> set_side(db::Database& db, const std::string& image_id,
                                  const std::string& side);

}  // namespace images
