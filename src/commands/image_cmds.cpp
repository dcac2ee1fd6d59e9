#include "commands/image_cmds.hpp"

#include "crypto/key_mgr.hpp"
#include "images/cert_images.hpp"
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
                                          const std::string& image_id, bool thumbnail) {
  auto key = crypto::key_mgr::get_encryption_key(db);
  if (!key) return AppError::from(ErrorKind::Encryption, key.error());
  auto opened =
      images::open_image(db, data_dir, key.value(), image_id,
                         thumbnail ? images::Variant::Thumbnail : images::Variant::Original);
  if (!opened) return std::move(opened).error();
  return "data:" + std::string(images::mime_type(opened.value().format)) + ";base64," +
         util::base64::encode(opened.value().bytes);
}

CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id) {
  return images::delete_image(db, data_dir, image_id);
}

}  // namespace commands::image_cmds
