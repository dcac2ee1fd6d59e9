#include "commands/image_cmds.hpp"

#include "services/pictures.hpp"
#include "util/base64.hpp"

namespace commands::image_cmds {

namespace pictures = services::pictures;

CommandResult<CertImage> add_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                        const images::PictureDecoder& decoder,
                                        const std::string& instance_id,
                                        const std::vector<uint8_t>& image_bytes,
                                        const std::optional<std::string>& ocr_text) {
  pictures::NewImage image;
  image.instance_id = instance_id;
  image.bytes = image_bytes;
  image.ocr_text = ocr_text;
  return pictures::add(db, data_dir, image, decoder);
}

CommandResult<std::string> get_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& image_id, bool thumbnail) {
  auto opened =
      pictures::open(db, data_dir, image_id,
                     thumbnail ? pictures::Variant::Thumbnail : pictures::Variant::Original);
  if (!opened) return std::move(opened).error();
  return "data:" + std::string(images::mime_type(opened.value().format)) + ";base64," +
         util::base64::encode(opened.value().bytes);
}

CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id) {
  return pictures::remove(db, data_dir, image_id);
}

}  // namespace commands::image_cmds
