#pragma once
// Pictures of certificate records: each picture and its thumbnail are files in the image folder,
// sealed with AES-256-GCM under the data key (authenticated together with their own relative
// path); the row in cert_image names them and holds the recognised text sealed the way field
// values are. Files are complete before their row exists and are removed only after their row
// is gone, so a process killed at any moment leaves either no row or a row with complete files;
// files no row names are swept at start-up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/image_format.hpp"
#include "images/picture_decoder.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace images {

struct NewImage {
  std::string id;  // empty: a new id is made
  std::string instance_id;
  std::span<const uint8_t> bytes;
  std::optional<std::string> ocr_text;  // plain text
  std::optional<int32_t> sort_order;    // empty: after the record's last picture
  bool allow_deleted_record = false;    // restoring a record marked deleted keeps its pictures
};

// Checks the bytes (PNG, JPEG or WebP; at most kMaxImageBytes; header dimensions decodable
// within the limits), has `decoder` make the thumbnail, writes both files sealed, then inserts
// the row. A picture over the pixel limits is kept as the decoder's smaller copy. Returns the
// row with its text in clear. Errors: NotFound (no such record, or it is marked deleted),
// TooLarge / NotAnImage / Image (the bytes; Image also when decoding passed its limits),
// Storage (an id already in use, the database or the files), Encryption. Nothing is left
// behind on failure.
CommandResult<CertImage> add_image(db::Database& db, const std::filesystem::path& data_dir,
                                   std::span<const uint8_t> key, const NewImage& image,
                                   const PictureDecoder& decoder);

// Scan and ScanThumbnail give the original's when the picture has no scan yet.
enum class Variant { Original, Thumbnail, Scan, ScanThumbnail };
struct OpenedFile {
  std::vector<uint8_t> bytes;
  Format format = Format::Jpeg;
};
// The picture, its scan or either's thumbnail in clear. NotFound: no such image; Encryption: its
// file does not open under `key` (sealed under another account's key, or damaged).
CommandResult<OpenedFile> open_image(db::Database& db, const std::filesystem::path& data_dir,
                                     std::span<const uint8_t> key, const std::string& image_id,
                                     Variant variant);

// Removes the row, then its files. NotFound: no such image.
CommandResult<Unit> delete_image(db::Database& db, const std::filesystem::path& data_dir,
                                 const std::string& image_id);

// Every picture with its text and bytes in clear, by record and sort order; `bytes` is empty
// for a picture that does not open under `key`.
struct OpenedImage {
  CertImage row;
  std::optional<std::vector<uint8_t>> bytes;
};
CommandResult<std::vector<OpenedImage>> list_opened_images(db::Database& db,
                                                           const std::filesystem::path& data_dir,
                                                           std::span<const uint8_t> key);

// Removes the files of `rows` (already deleted from the database); a file that cannot be
// removed now is swept at the next start-up.
void remove_files_of(const std::filesystem::path& data_dir, const std::vector<CertImage>& rows);

// Removes every file in the image folder that no row names (pictures whose row never got
// written, leftovers of deletions cut short, temporary files). Runs at start-up, before any
// command. Returns how many were removed.
Result<size_t> remove_orphan_files(db::Database& db, const std::filesystem::path& data_dir);

// Replaces each sealed ocr_text by its text; one that does not open under `key` becomes null.
void reveal_ocr_texts(std::vector<CertImage>& images, std::span<const uint8_t> key);

}  // namespace images
