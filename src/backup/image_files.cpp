#include "backup/image_files.hpp"

#include "images/image_folder.hpp"
#include "images/image_format.hpp"
#include "images/sealed_file.hpp"
#include "util/ids.hpp"

namespace backup::image_files {

Result<std::optional<Opened>> read(const std::filesystem::path& data_dir, const Stored& stored,
                                   std::span<const uint8_t> data_key) {
  auto folder = images::ImageFolder::open(data_dir, false);
  if (!folder) {
    if (folder.error().not_found()) return std::optional<Opened>{};
    return folder.error();
  }
  auto image =
      images::read_sealed(folder.value(), stored.file_path, data_key, images::kMaxImageBytes);
  if (!image) return std::optional<Opened>{};
  Opened opened{std::move(image).value(), {}};
  if (!stored.thumbnail_path.empty()) {
    // A thumbnail that does not open is left out; the picture stands in for it.
    auto thumb = images::read_sealed(folder.value(), stored.thumbnail_path, data_key,
                                     images::kMaxImageBytes);
    if (thumb) opened.thumbnail = std::move(thumb).value();
  }
  return std::optional<Opened>(std::move(opened));
}

CommandResult<Stored> write(const std::filesystem::path& data_dir, std::span<const uint8_t> image,
                            std::span<const uint8_t> thumbnail, std::span<const uint8_t> data_key) {
  auto folder = images::ImageFolder::open(data_dir, true);
  if (!folder) return AppError::from(ErrorKind::Storage, folder.error());
  // A fresh name for every write: a replace may bring back an image whose old file stays in use
  // until the restore commits (and is deleted after); and ids from a file never name paths.
  const std::string stem = util::new_uuid();
  Stored stored{images::relative_path(stem + ".img"), ""};
  if (auto w = images::write_sealed(folder.value(), stem + ".img", image, data_key); !w) {
    (void)folder.value().remove_file(stem + ".img");
    return w.error();
  }
  if (!thumbnail.empty()) {
    stored.thumbnail_path = images::relative_path(stem + ".thumb");
    if (auto w = images::write_sealed(folder.value(), stem + ".thumb", thumbnail, data_key); !w) {
      remove(data_dir, stored);
      return w.error();
    }
  }
  return stored;
}

void remove(const std::filesystem::path& data_dir, const Stored& stored) {
  auto folder = images::ImageFolder::open(data_dir, false);
  if (!folder) return;
  for (const std::string& p : {stored.file_path, stored.thumbnail_path}) {
    if (auto name = images::name_in_folder(p)) (void)folder.value().remove_file(*name);
  }
}

}  // namespace backup::image_files
