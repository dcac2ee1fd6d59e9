#pragma once
// Pictures of certificate records: the one owner of their rules. The row in cert_image names a
// picture's two sealed files (images/picture_files) and holds the recognised text sealed the way
// field values are. Files are complete before their row exists and are removed only after their
// row is gone, so a process killed at any moment leaves either no row or a row with complete
// files; files no row names are swept at start-up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "images/picture_files.hpp"
#include "images/scan_maker.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"
#include "ocr/recogniser.hpp"

namespace services::pictures {

struct NewImage {
  std::string id;  // empty: a new id is made
  std::string instance_id;
  std::span<const uint8_t> bytes;
  std::optional<std::string> ocr_text;  // plain text
  std::optional<int32_t> sort_order;    // empty: after the record's last picture
  // Clockwise degrees the scan turns the document found by (recognition saw its text stand
  // sideways or upside down); corrections later replace it.
  int32_t rotation = 0;
  bool allow_deleted_record = false;  // restoring a record marked deleted keeps its pictures
};

// Checks the bytes (PNG, JPEG or WebP; at most kMaxImageBytes; header dimensions decodable
// within the limits), has `decoder` make the thumbnail, writes both files sealed, then inserts
// the row. A picture over the pixel limits is kept as the decoder's smaller copy. Returns the
// row with its text in clear. Errors: NotFound (no such record, or it is marked deleted),
// TooLarge / NotAnImage / Image (the bytes; Image also when decoding passed its limits),
// Storage (an id already in use, the database or the files), Encryption. Nothing is left
// behind on failure.
CommandResult<CertImage> add(db::Database& db, const std::filesystem::path& data_dir,
                             const NewImage& image, const images::PictureDecoder& decoder);
// The same under a key the caller already holds (a restore adds many pictures under one key).
CommandResult<CertImage> add_with_key(db::Database& db, const std::filesystem::path& data_dir,
                                      std::span<const uint8_t> key, const NewImage& image,
                                      const images::PictureDecoder& decoder);

// Scan and ScanThumbnail give the original's while the picture has no scan yet.
enum class Variant { Original, Thumbnail, Scan, ScanThumbnail };
// The picture, its scan, or either's thumbnail in clear. NotFound: no such image; Encryption: its
// file does not open under the data key (sealed under another account's key, or damaged).
CommandResult<images::OpenedFile> open(db::Database& db, const std::filesystem::path& data_dir,
                                       const std::string& image_id, Variant variant);

// What to change when the scan is made again; empty members keep what the row holds.
struct ScanChange {
  std::optional<ImageCorners> corners;
  std::optional<int> rotation;
};

// The flat scan kept beside each picture: a second pair of sealed files, always made from the
// original by the scan helper. With `change` empty it is made only when the picture has none yet
// (one stored before scans existed, or one just added), between the stored corners or, when
// there are none, those of the document found; otherwise it is made again with the changed
// corners or rotation. New scan files are complete before the row names them, and the ones they
// replace are removed after. Returns the row with its text in clear. Errors: NotFound, Image
// (bad corners or rotation, or the helper failed), Encryption, Storage.
CommandResult<CertImage> ensure_scan(db::Database& db, const std::filesystem::path& data_dir,
                                     const images::Scanner& scanner, const std::string& image_id,
                                     const std::optional<ScanChange>& change);

// For a picture added without recognition: asks the recogniser (kept running in `child`) only
// which way its text stands and, when it needs a turn, makes the scan again turned so, between
// the corners it was made with. Nothing changes when the picture is already turned, when the
// recogniser is missing, fails or sees no turn, or when its scan, corners or turn were changed
// while it was asked (the person's correction wins). Returns the row with its text in clear.
// Errors: NotFound, Encryption, Storage.
CommandResult<CertImage> stand_upright(db::Database& db, const std::filesystem::path& data_dir,
                                       const images::Scanner& scanner, ocr::RecogniserChild& child,
                                       const std::filesystem::path& recogniser,
                                       const std::string& image_id);

// Marks which side of the document the picture shows ("front", "back", "page:N" or "", see
// images::usable_side); returns the row with its text in clear. NotFound; Image for a side not
// allowed.
CommandResult<CertImage> set_side(db::Database& db, const std::string& image_id,
                                  const std::string& side);

// Removes the row, then its files. NotFound: no such image.
CommandResult<Unit> remove(db::Database& db, const std::filesystem::path& data_dir,
                           const std::string& image_id);

// Removes every file in the image folder that no row names. Runs at start-up, before any
// command. Returns how many were removed.
Result<size_t> remove_orphan_files(db::Database& db, const std::filesystem::path& data_dir);

}  // namespace services::pictures
