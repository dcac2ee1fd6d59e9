#pragma once
// Pictures of certificate records (see services/pictures.hpp for how they are kept).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::image_cmds {
// Stores the picture after the record's last one; returns the row with its text in clear.
CommandResult<CertImage> add_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                        const images::PictureDecoder& decoder,
                                        const std::string& instance_id,
                                        const std::vector<uint8_t>& image_bytes,
                                        const std::optional<std::string>& ocr_text);
// "data:image/...;base64,..." of the picture or its thumbnail.
CommandResult<std::string> get_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& image_id, bool thumbnail);
CommandResult<Unit> delete_cert_image(db::Database& db, const std::filesystem::path& data_dir,
                                      const std::string& image_id);
}  // namespace commands::image_cmds
