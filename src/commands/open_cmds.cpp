/*
 * Both commands go through open_with, which looks the path up among the exports, checks the file
 * on disk and then runs the matching callback; the first check that fails returns its error and
 * nothing after it runs.
 */
#include "commands/open_cmds.hpp"

#include <sys/stat.h>

namespace commands::open_cmds {
namespace {

using Action = std::function<Status<>(const std::filesystem::path&)>;

// Only a regular file this session exported, still in place and not replaced by a link since.
CommandResult<Unit> open_with(const ExportedFiles& exported, const Action& action,
                              const std::string& path) {
  const auto file = exported.find(path);
  if (!file) return AppError::not_found("不是本次导出的文件");
  struct stat st {};
  // lstat does not follow a link, so a symlink here fails S_ISREG even when it points to a regular
  // file.
  if (::lstat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return AppError::not_found("导出的文件已不在原处");
  }
  // Calling an empty std::function would throw, so a missing handler becomes an ordinary error.
  if (!action) return AppError::export_("此环境无法打开文件");
  if (auto opened = action(*file); !opened) {
    return AppError::export_("打开失败: " + opened.error().text);
  }
  return Unit{};
}

}  // namespace

CommandResult<Unit> open_exported_file(const ExportedFiles& exported, const FileOpener& opener,
                                       const std::string& path) {
  return open_with(exported, opener.open_file, path);
}

CommandResult<Unit> reveal_exported_file(const ExportedFiles& exported, const FileOpener& opener,
                                         const std::string& path) {
  return open_with(exported, opener.reveal_file, path);
}

}  // namespace commands::open_cmds
