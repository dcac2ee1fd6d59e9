/*
 * Writes, opens and removes the sealed files behind certificate pictures. A picture and its
 * thumbnail are written as a pair, and a failure of either undoes both. Opening unseals one file
 * and tells its format from the clear bytes. Removal works from rows, for files known to be
 * finished with, or as a sweep of the folder against a set of names to keep; file_names_of gives
 * names in the folder's own form, which is what such a set needs.
 */
#include "images/picture_files.hpp"

#include "crypto/aes.hpp"
#include "images/picture_checks.hpp"
#include "images/sealed_file.hpp"

namespace images {

std::string picture_name(const std::string& id) {
  return id + ".img";
}
std::string thumbnail_name(const std::string& id) {
  return id + ".thumb";
}

CommandResult<Unit> write_picture_files(ImageFolder& folder, const std::string& id,
                                        std::span<const uint8_t> picture,
                                        std::span<const uint8_t> thumbnail,
                                        std::span<const uint8_t> key) {
  // Tries both names whichever write failed. The results are dropped so that the caller gets the
  // error of the write, not that of the clean-up.
  auto discard = [&] {
    (void)folder.remove_file(picture_name(id));
    (void)folder.remove_file(thumbnail_name(id));
  };
  if (auto w = write_sealed(folder, picture_name(id), picture, key); !w) {
    discard();
    return w.error();
  }
  if (auto w = write_sealed(folder, thumbnail_name(id), thumbnail, key); !w) {
    discard();
    return w.error();
  }
  return Unit{};
}

CommandResult<OpenedFile> open_picture_file(const std::filesystem::path& data_dir,
                                            const std::string& relative,
                                            std::span<const uint8_t> key) {
  if (!name_in_folder(relative)) return AppError::storage("图片路径无效: " + relative);
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) return AppError::from(ErrorKind::Storage, folder.error());
  auto plain = read_sealed(folder.value(), relative, key, kMaxImageBytes);
  if (!plain) {
    const ReadFailure& f = plain.error();
    // Only a file that fails to unseal counts as Encryption; the other read failures become
    // Storage, so a caller can tell a wrong key from a disk problem.
    return AppError{
        f.kind == ReadFailure::Kind::Sealed ? ErrorKind::Encryption : ErrorKind::Storage, f.text};
  }
  const auto format = sniff_format(plain.value());
  if (!format) return AppError::image("存储的图片已损坏");
  return OpenedFile{std::move(plain.value()), *format};
}

void remove_files_of(const std::filesystem::path& data_dir, const std::vector<CertImage>& rows) {
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) return;
  for (const CertImage& row : rows) {
    for (const std::string* path :
         {&row.file_path, &row.thumbnail_path, &row.scan_path, &row.scan_thumbnail_path}) {
      // A path that name_in_folder gives no name for is skipped, and a failed removal does not
      // stop the rest.
      if (auto name = name_in_folder(*path)) (void)folder.value().remove_file(*name);
    }
  }
}

std::set<std::string> file_names_of(const std::vector<CertImage>& rows) {
  std::set<std::string> named;
  for (const CertImage& row : rows) {
    for (const std::string* path :
         {&row.file_path, &row.thumbnail_path, &row.scan_path, &row.scan_thumbnail_path}) {
      if (auto name = name_in_folder(*path)) named.insert(*name);
    }
  }
  return named;
}

Result<size_t> remove_files_not_in(const std::filesystem::path& data_dir,
                                   const std::function<Result<std::set<std::string>>()>& named) {
  auto folder = ImageFolder::open(data_dir, false);
  if (!folder) {
    // A missing folder means there is nothing to sweep, so it counts as success with 0 removed;
    // any other failure to open it is returned.
    if (folder.error().not_found()) return size_t{0};
    return folder.error();
  }
  auto kept = named();
  // Stops before anything is removed. Going on with an empty set instead would delete the picture
  // of every row.
  if (!kept) return kept.error();
  auto names = folder.value().names();
  if (!names) return names.error();
  size_t removed = 0;
  for (const std::string& name : names.value()) {
    if (kept.value().count(name)) continue;
    // A name the folder's rules do not allow (not written by this program) is left alone.
    auto gone = folder.value().remove_file(name);
    // A file that could not be removed is left out of the count and the sweep goes on.
    if (gone) ++removed;
  }
  return removed;
}

void reveal_ocr_texts(std::vector<CertImage>& images, std::span<const uint8_t> key) {
  for (CertImage& image : images) {
    if (!image.ocr_text) continue;
    auto plain = crypto::aes::decrypt(*image.ocr_text, key);
    // A failure affects this text alone: it becomes null and the loop continues with the next
    // image.
    image.ocr_text = plain ? std::optional<std::string>(std::move(plain.value())) : std::nullopt;
  }
}

}  // namespace images
