#pragma once
// Writing exported files (résumé documents, backups): always a new file, owner-only, complete
// before it is named, never over an existing name or through a planted link.
#include <filesystem>
#include <string>
#include <string_view>

#include "models/app_error.hpp"
#include "util/private_files.hpp"

namespace exporting::export_file {

// Writes a new file in `folder` (the current folder when empty) named `stem_pattern` formatted
// with the local time by strftime (e.g. "简历_%Y%m%d_%H%M%S") + `extension` (e.g. ".html"); when
// that name is taken, "_2", "_3", ... is added to the stem. A missing `folder` is created (0700:
// what lands in it is private). The file is 0600. Returns the path used, as UTF-8.
// Failing to make the folder or the file is the export error "创建文件失败: " + the system's
// text; failing to write is "写入文件失败: " + the system's (or `write`'s) text. Nothing is
// left behind on failure.
CommandResult<std::string> write_new(const std::filesystem::path& folder, const char* stem_pattern,
                                     std::string_view extension, const util::FileWriter& write);
CommandResult<std::string> write_new(const std::filesystem::path& folder, const char* stem_pattern,
                                     std::string_view extension, std::string_view bytes);

}  // namespace exporting::export_file
