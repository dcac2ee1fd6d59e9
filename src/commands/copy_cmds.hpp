#pragma once
// The 复印件 export of a certificate (services/cert_copies.hpp) onto the desktop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/exported_files.hpp"
#include "db/connection.hpp"
#include "images/scan_maker.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::copy_cmds {
// Writes "<name>_<type>_复印件_YYYYMMDD.pdf" (or with "_2", "_3", … when taken) into
// `desktop_dir`, or one "<name>_<type>_复印件_YYYYMMDD_<side>.png" per picture; returns the
// (first) file's path. The purpose is remembered among the recent ones. Without `size`, cards
// print at their true size and other documents as large as the page allows.
CommandResult<std::string> export_cert_copy(
    db::Database& db, const std::filesystem::path& data_dir, const images::Scanner& scanner,
    const std::filesystem::path& desktop_dir, ExportedFiles& exported,
    const std::string& instance_id, const std::optional<std::vector<std::string>>& image_ids,
    const std::string& purpose, const std::string& format,
    const std::optional<std::vector<CopyRedaction>>& redactions,
    const std::optional<CopySize>& size);
// The purposes of recent copies, newest first.
CommandResult<std::vector<std::string>> list_copy_purposes(db::Database& db);
}  // namespace commands::copy_cmds
