#pragma once
// Pictures of certificate records (see services/pictures.hpp for how they are kept).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "images/scan_maker.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"
#include "ocr/recogniser.hpp"

namespace commands::image_cmds {
// Stores the picture after the record's last one; returns the row with its text in clear.
CommandResult<CertImage> add_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                        const images::PictureDecoder& decoder,
                                        const std::string& instance_id,
                                        const std::vector<uint8_t>& image_bytes,
                                        const std::optional<std::string>& ocr_text,
                                        const std::optional<int32_t>& rotation);
// "data:image/...;base64,..." of the picture's scan (`variant` "scan" or absent; the original
// while it has none) or of the original ("original"), or of either's thumbnail.
CommandResult<std::string> get_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& image_id, bool thumbnail,
                                          const std::optional<std::string>& variant);
// Makes the picture's scan when it has none yet; returns the row.
CommandResult<CertImage> scan_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                         const images::Scanner& scanner,
                                         const std::string& image_id);
// Makes the scan again from the original between `corners`, turned by `rotation`.
CommandResult<CertImage> set_cert_image_corners(
    db::Database& db, const std::filesystem::path& data_dir, const images::Scanner& scanner,
    const std::string& image_id, const std::vector<ImagePoint>& corners, int32_t rotation);
// For a picture added without recognition: the scan made again turned upright when the kept
// recogniser finds its text stands sideways or upside down; otherwise the row as it is.
CommandResult<CertImage> upright_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                            const images::Scanner& scanner,
                                            ocr::RecogniserChild& child,
                                            const std::filesystem::path& recogniser,
                                            const std::string& image_id);
// "front", "back", "page:N" or "".
CommandResult<CertImage> set_cert_image_side(db::Database& db, const std::string& image_id,
                                             const std::string& side);
CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id);
}  // namespace commands::image_cmds
