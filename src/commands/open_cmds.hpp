#pragma once
// Opening a file this session exported, or the folder holding it, with the desktop's default
// handler.
#include <string>

#include "commands/exported_files.hpp"
#include "models/app_error.hpp"

namespace commands::open_cmds {
CommandResult<Unit> open_exported_file(const ExportedFiles& exported, const FileOpener& opener,
                                       const std::string& path);
CommandResult<Unit> reveal_exported_file(const ExportedFiles& exported, const FileOpener& opener,
                                         const std::string& path);
}  // namespace commands::open_cmds
