#include "backup/image_files.hpp"

#include <tuple>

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
  Opened opened{std::move(image).value(), {}, {}, {}};
  // A thumbnail that does not open is left out; the picture stands in for it.
  auto optional_file = [&](const std::string& path) -> std::vector<uint8_t> {
    if (path.empty()) return {};
    auto bytes = images::read_sealed(folder.value(), path, data_key, images::kMaxImageBytes);
    return bytes ? std::move(bytes).value() : std::vector<uint8_t>{};
  };
  opened.thumbnail = optional_file(stored.thumbnail_path);
  // The scan travels with its thumbnail or not at all.
  opened.scan = optional_file(stored.scan_path);
  if (!opened.scan.empty()) opened.scan_thumbnail = optional_file(stored.scan_thumbnail_path);
  if (opened.scan_thumbnail.empty()) opened.scan.clear();
  return std::optional<Opened>(std::move(opened));
}

CommandResult<Stored> write(const std::filesystem::path& data_dir, const Bytes& bytes,
                            std::span<const uint8_t> data_key) {
  auto folder = images::ImageFolder::open(data_dir, true);
  if (!folder) return AppError::from(ErrorKind::Storage, folder.error());
  // A fresh name for every write: a replace may bring back an image whose old file stays in use
  // until the restore commits (and is deleted after); and ids from a file never name paths.
  const std::string stem = util::new_uuid();
  Stored stored;
  for (const auto& [path, suffix, content] :
       {std::tuple{&stored.file_path, ".img", bytes.image},
        {&stored.thumbnail_path, ".thumb", bytes.thumbnail},
        {&stored.scan_path, ".scan", bytes.scan},
        {&stored.scan_thumbnail_path, ".scanthumb", bytes.scan_thumbnail}}) {
    if (content.empty() && path != &stored.file_path) continue;
    const std::string name = stem + suffix;
    if (auto w = images::write_sealed(folder.value(), name, content, data_key); !w) {
      (void)folder.value().remove_file(name);
      remove(data_dir, stored);
      return w.error();
    }
    *path = images::relative_path(name);
  }
  return stored;
}

void remove(const std::filesystem::path& data_dir, const Stored& stored) {
  auto folder = images::ImageFolder::open(data_dir, false);
  if (!folder) return;
  for (const std::string& p :
       {stored.file_path, stored.thumbnail_path, stored.scan_path, stored.scan_thumbnail_path}) {
    if (auto name = images::name_in_folder(p)) (void)folder.value().remove_file(*name);
  }
}

}  // namespace backup::image_files
