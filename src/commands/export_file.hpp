#pragma once
// Writing the exported résumé file.
#include <filesystem>
#include <string>
#include <string_view>

#include "models/app_error.hpp"

namespace commands::export_file {

// "简历_" + the local time as "%Y%m%d_%H%M%S" + ".html".
std::string file_name_now();

// Creates or truncates `path` (mode 0666 before the umask) and writes `bytes` in full. Failing to
// open is the export error "创建文件失败: " + the system's text; failing to write or close is
// "写入文件失败: " + the system's text, and what was written stays.
CommandResult<Unit> write_whole(const std::filesystem::path& path, std::string_view bytes);

}  // namespace commands::export_file
