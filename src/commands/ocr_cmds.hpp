#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::ocr_cmds {
// `recogniser`: absolute path of the recogniser program run on this platform.
CommandResult<OcrResult> ocr_recognize(const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes);
CommandResult<FieldMatchResult> ocr_match_fields(db::Database& db, const std::string& ocr_text,
                                                 const std::string& type_id);
}  // namespace commands::ocr_cmds
