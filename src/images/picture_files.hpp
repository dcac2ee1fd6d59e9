#pragma once
// The files of certificate pictures: each picture and its thumbnail are files in the image
// folder, sealed with AES-256-GCM under the data key (authenticated together with their own
// relative path). Plain file work: the rules of when they are written and removed, and the
// database rows that name them, belong to the picture service.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "images/image_folder.hpp"
#include "images/image_format.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace images {

// The names of a picture's two files in the image folder. Its scan's two files take new names
// each time the scan is made (the service names them).
std::string picture_name(const std::string& id);
std::string thumbnail_name(const std::string& id);

// Writes the picture and its thumbnail sealed under `key`; on failure neither is left behind
// (a removal that fails leaves files no row names, swept at the next start-up).
CommandResult<Unit> write_picture_files(ImageFolder& folder, const std::string& id,
                                        std::span<const uint8_t> picture,
                                        std::span<const uint8_t> thumbnail,
                                        std::span<const uint8_t> key);

struct OpenedFile {
  std::vector<uint8_t> bytes;
  Format format = Format::Jpeg;
};
// One sealed file in clear. Encryption: it does not open under `key` (sealed under another
// account's key, or damaged); Storage: it cannot be read; Image: it is not a picture.
CommandResult<OpenedFile> open_picture_file(const std::filesystem::path& data_dir,
                                            const std::string& relative,
                                            std::span<const uint8_t> key);

// Removes the files of `rows` (already deleted from the database); a file that cannot be
// removed now is swept at the next start-up.
void remove_files_of(const std::filesystem::path& data_dir, const std::vector<CertImage>& rows);

// The folder names of the files of `rows`.
std::set<std::string> file_names_of(const std::vector<CertImage>& rows);

// Removes every file in the image folder not in the set `named` gives (pictures whose row never
// got written, leftovers of deletions cut short, temporary files). Without an image folder
// nothing is asked or removed. Returns how many were removed.
Result<size_t> remove_files_not_in(const std::filesystem::path& data_dir,
                                   const std::function<Result<std::set<std::string>>()>& named);

// Replaces each sealed ocr_text by its text; one that does not open under `key` becomes null.
void reveal_ocr_texts(std::vector<CertImage>& images, std::span<const uint8_t> key);

}  // namespace images
