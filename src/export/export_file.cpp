/*
 * Creates an exported file in three steps: the folder is made if absent, the stem is stamped with
 * the local time, and the content goes through a writer callback; a failed step comes back as one
 * of two user messages.
 */
#include "export/export_file.hpp"

#include "util/ids.hpp"
#include "util/utf8.hpp"

namespace exporting::export_file {
namespace {

AppError export_error(const util::FileError& e) {
  return AppError::export_(
      (e.step == util::FileError::Step::Create ? "创建文件失败: " : "写入文件失败: ") + e.text);
}

}  // namespace

CommandResult<std::string> write_new(const std::filesystem::path& folder, const char* stem_pattern,
                                     std::string_view extension, const util::FileWriter& write) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  // The platform names the desktop folder even where it was never made; create it then.
  if (auto made = util::make_private_dirs(dir); !made) {
    // A folder that cannot be made counts as a Create failure, so the user reads the same message
    // as for a file that cannot be made.
    return export_error({util::FileError::Step::Create, made.error().text});
  }
  auto written = util::write_new_private_file(dir, util::local_time_text(stem_pattern),
                                              std::string(extension), write);
  if (!written) return export_error(written.error());
  // File names on Linux are plain bytes, so the path is turned into valid UTF-8 before it is
  // handed back as text.
  return util::to_valid_utf8(written.value().native());
}

CommandResult<std::string> write_new(const std::filesystem::path& folder, const char* stem_pattern,
                                     std::string_view extension, std::string_view bytes) {
  return write_new(folder, stem_pattern, extension,
                   [bytes](int fd) { return util::write_all(fd, bytes); });
}

}  // namespace exporting::export_file
