#include "commands/image_cmds.hpp"

#include "crypto/key_mgr.hpp"
#include "images/cert_images.hpp"
#include "images/cert_scans.hpp"
#include "util/base64.hpp"

namespace commands::image_cmds {

CommandResult<CertImage> add_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                        const images::PictureDecoder& decoder,
                                        const std::string& instance_id,
                                        const std::vector<uint8_t>& image_bytes,
                                        const std::optional<std::string>& ocr_text) {
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());
  images::NewImage image;
  image.instance_id = instance_id;
  image.bytes = image_bytes;
  image.ocr_text = ocr_text;
  return images::add_image(db, data_dir, key.value(), image, decoder);
}

CommandResult<std::string> get_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& image_id, bool thumbnail,
                                          const std::optional<std::string>& variant) {
  const bool original = variant && *variant == "original";
  if (variant && !original && *variant != "scan") {
    return AppError::image("未知的图片版本: " + *variant);
  }
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());
  const images::Variant which =
      original ? (thumbnail ? images::Variant::Thumbnail : images::Variant::Original)
               : (thumbnail ? images::Variant::ScanThumbnail : images::Variant::Scan);
  auto opened = images::open_image(db, data_dir, key.value(), image_id, which);
  if (!opened) return std::move(opened).error();
  return "data:" + std::string(images::mime_type(opened.value().format)) + ";base64," +
         util::base64::encode(opened.value().bytes);
}

namespace {

CommandResult<CertImage> remade(db::Database& db, const std::filesystem::path& data_dir,
                                const images::Scanner& scanner, const std::string& image_id,
                                const std::optional<images::ScanChange>& change) {
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());
  auto row = images::ensure_scan(db, data_dir, key.value(), scanner, image_id, change);
  if (!row) return row;
  std::vector<CertImage> one{std::move(row).value()};
  images::reveal_ocr_texts(one, key.value());
  return std::move(one.front());
}

}  // namespace

CommandResult<CertImage> scan_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                         const images::Scanner& scanner,
                                         const std::string& image_id) {
  return remade(db, data_dir, scanner, image_id, std::nullopt);
}

CommandResult<CertImage> set_cert_image_corners(db::Database& db,
                                                const std::filesystem::path& data_dir,
                                                const images::Scanner& scanner,
                                                const std::string& image_id,
                                                const ImageCorners& corners, int32_t rotation) {
  return remade(db, data_dir, scanner, image_id, images::ScanChange{corners, rotation});
}

CommandResult<CertImage> set_cert_image_side(db::Database& db, const std::string& image_id,
                                             const std::string& side) {
  auto row = images::set_side(db, image_id, side);
  if (!row) return row;
  auto key = crypto::key_mgr::get_encryption_key(db);
  std::vector<CertImage> one{std::move(row).value()};
  if (key) {
    images::reveal_ocr_texts(one, key.value());
  } else {
    one.front().ocr_text.reset();
  }
  return std::move(one.front());
}

CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id) {
  return images::delete_image(db, data_dir, image_id);
}

}  // namespace commands::image_cmds
