/*
 * Turns requests about certificate pictures into calls on the pictures service. Beyond forwarding,
 * it fills in defaults, chooses which stored version of a picture to open and encodes it as a data
 * URL, and checks the corner points before a scan is remade. Making a first scan and correcting
 * its corners both go through ensure_scan and differ in whether a ScanChange is given.
 */
#include "commands/image_cmds.hpp"

#include "services/pictures.hpp"
#include "util/base64.hpp"

namespace commands::image_cmds {

namespace pictures = services::pictures;

CommandResult<CertImage> add_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                        const images::PictureDecoder& decoder,
                                        const std::string& instance_id,
                                        const std::vector<uint8_t>& image_bytes,
                                        const std::optional<std::string>& ocr_text,
                                        const std::optional<int32_t>& rotation) {
  pictures::NewImage image;
  image.instance_id = instance_id;
  image.bytes = image_bytes;
  image.ocr_text = ocr_text;
  // No rotation given counts as 0, while a missing ocr_text is passed on as missing.
  image.rotation = rotation.value_or(0);
  return pictures::add(db, data_dir, image, decoder);
}

CommandResult<std::string> get_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& image_id, bool thumbnail,
                                          const std::optional<std::string>& variant) {
  // An absent variant is treated like "scan". Any word other than "scan" or "original" is refused
  // before the picture is opened, so a misspelling does not quietly show the scan.
  const bool original = variant && *variant == "original";
  if (variant && !original && *variant != "scan") {
    return AppError::image("未知的图片版本: " + *variant);
  }
  // Two choices give four versions: "original" with thumbnail set opens Variant::Thumbnail, while
  // no variant with thumbnail set opens Variant::ScanThumbnail.
  const pictures::Variant which =
      original ? (thumbnail ? pictures::Variant::Thumbnail : pictures::Variant::Original)
               : (thumbnail ? pictures::Variant::ScanThumbnail : pictures::Variant::Scan);
  auto opened = pictures::open(db, data_dir, image_id, which);
  if (!opened) return std::move(opened).error();
  // The MIME type follows the format of the picture actually opened, not the variant asked for.
  return "data:" + std::string(images::mime_type(opened.value().format)) + ";base64," +
         util::base64::encode(opened.value().bytes);
}

CommandResult<CertImage> scan_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                         const images::Scanner& scanner,
                                         const std::string& image_id) {
  // nullopt asks for no change, so a scan that already exists is kept.
  return pictures::ensure_scan(db, data_dir, scanner, image_id, std::nullopt);
}

CommandResult<CertImage> set_cert_image_corners(
    db::Database& db, const std::filesystem::path& data_dir, const images::Scanner& scanner,
    const std::string& image_id, const std::vector<ImagePoint>& corners, int32_t rotation) {
  // Yields nothing when the points cannot serve as four corners, so ensure_scan runs only with a
  // complete set.
  const auto four = four_corners(corners);
  if (!four) return AppError::image("四个角的位置无效");
  return pictures::ensure_scan(db, data_dir, scanner, image_id,
                               pictures::ScanChange{*four, rotation});
}

CommandResult<CertImage> upright_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                            const images::Scanner& scanner,
                                            ocr::RecogniserChild& child,
                                            const std::filesystem::path& recogniser,
                                            const std::string& image_id) {
  return pictures::stand_upright(db, data_dir, scanner, child, recogniser, image_id);
}

CommandResult<CertImage> set_cert_image_side(db::Database& db, const std::string& image_id,
                                             const std::string& side) {
  return pictures::set_side(db, image_id, side);
}

CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id) {
  return pictures::remove(db, data_dir, image_id);
}

}  // namespace commands::image_cmds
