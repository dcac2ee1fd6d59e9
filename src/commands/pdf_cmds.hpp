#pragma once
#include <filesystem>
#include <string>

#include "db/connection.hpp"
#include "models/app_error.hpp"

namespace commands::pdf_cmds {
// Writes the résumé as an HTML document into `desktop_dir`; returns the file's path.
CommandResult<std::string> export_resume_pdf(db::Database& db,
                                             const std::filesystem::path& desktop_dir,
                                             const std::string& resume_id,
                                             const std::string& html_content);
}  // namespace commands::pdf_cmds
