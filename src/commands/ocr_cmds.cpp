#include "commands/ocr_cmds.hpp"

#include "commands/not_yet.hpp"

namespace commands::ocr_cmds {
CommandResult<OcrResult> ocr_recognize(const std::filesystem::path&,
                                       const std::optional<std::string>&,
                                       const std::optional<std::vector<uint8_t>>&) {
  return not_yet_available("ocr_recognize");
}
CommandResult<FieldMatchResult> ocr_match_fields(db::Database&, const std::string&,
                                                 const std::string&) {
  return not_yet_available("ocr_match_fields");
}
}  // namespace commands::ocr_cmds
