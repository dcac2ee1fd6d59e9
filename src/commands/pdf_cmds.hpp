#pragma once
// Exporting a résumé onto the desktop: the printable HTML document and the PDF.
#include <filesystem>
#include <string>

#include "commands/exported_files.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"

namespace commands::pdf_cmds {
// Writes the résumé as an HTML document into `desktop_dir`; returns the file's path.
CommandResult<std::string> export_resume_pdf(db::Database& db,
                                             const std::filesystem::path& desktop_dir,
                                             ExportedFiles& exported, const std::string& resume_id,
                                             const std::string& html_content);
// Writes the résumé as an A4 PDF into `desktop_dir`; returns the file's path.
CommandResult<std::string> export_resume_as_pdf(db::Database& db,
                                                const std::filesystem::path& desktop_dir,
                                                ExportedFiles& exported,
                                                const std::string& resume_id);
}  // namespace commands::pdf_cmds
