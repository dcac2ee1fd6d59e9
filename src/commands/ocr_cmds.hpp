#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"
#include "ocr/recogniser.hpp"

namespace commands::ocr_cmds {
// `recogniser`: absolute path of the recogniser program run on this platform. An image path
// must name a regular file (a FIFO or device could block the recogniser or feed it endlessly).
// The session's recogniser child reads it, started on the first call and kept between calls.
CommandResult<OcrResult> ocr_recognize(ocr::RecogniserChild& child,
                                       const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes);
// The same with the recogniser started for this call alone.
CommandResult<OcrResult> ocr_recognize(const std::filesystem::path& recogniser,
                                       const std::optional<std::string>& image_path,
                                       const std::optional<std::vector<uint8_t>>& image_bytes);
// The same within other limits than the default ones.
CommandResult<OcrResult> ocr_recognize_within(
    const std::filesystem::path& recogniser, const std::optional<std::string>& image_path,
    const std::optional<std::vector<uint8_t>>& image_bytes, const ocr::RecogniserLimits& limits);
CommandResult<OcrResult> ocr_recognize_within(
    ocr::RecogniserChild& child, const std::filesystem::path& recogniser,
    const std::optional<std::string>& image_path,
    const std::optional<std::vector<uint8_t>>& image_bytes, const ocr::RecogniserLimits& limits);
// `uncertain`: the characters of the text's lines the recogniser was unsure of (from the blocks
// of its result); each match then names those of its value.
CommandResult<FieldMatchResult> ocr_match_fields(
    db::Database& db, const std::string& ocr_text, const std::string& type_id,
    const std::optional<std::vector<LineSpan>>& uncertain = std::nullopt);
}  // namespace commands::ocr_cmds
