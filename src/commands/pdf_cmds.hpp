#pragma once
// Exporting a résumé onto the desktop: the printable HTML document and the PDF.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/exported_files.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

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
// The résumé's pages as pictures for the preview, from the same layout as the PDF.
CommandResult<ResumePreview> preview_resume(db::Database& db, const std::filesystem::path& data_dir,
                                            const std::string& resume_id);
// Writes the résumé built in its template ("pdf" or "html") as "姓名_目标职位_简历.pdf" into
// `desktop_dir`; returns the file's path.
CommandResult<std::string> export_resume_document(db::Database& db,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& desktop_dir,
                                                  ExportedFiles& exported,
                                                  const std::string& resume_id,
                                                  const std::string& format);
// Writes the résumé as a JSON Resume file into `desktop_dir`; returns the file's path.
CommandResult<std::string> export_resume_json(db::Database& db,
                                              const std::filesystem::path& data_dir,
                                              const std::filesystem::path& desktop_dir,
                                              ExportedFiles& exported,
                                              const std::string& resume_id);
// A new résumé from a JSON Resume file's bytes.
CommandResult<Resume> import_resume_json(db::Database& db, const std::vector<uint8_t>& json_bytes);
}  // namespace commands::pdf_cmds
