/*
 * Builds résumé files and writes them to the desktop folder, and also passes on previews and JSON
 * imports. The export commands obtain all their bytes first and only then call write_export, so a
 * failed build leaves no file behind. write_export creates the file and records it in
 * ExportedFiles, where the commands in open_cmds look it up later. The plain HTML and PDF exports
 * share printed_resume, while the template and JSON exports are built by
 * services::resume_documents, which also supplies the stem of the file name.
 */
#include "commands/pdf_cmds.hpp"

#include "export/export_file.hpp"
#include "export/resume_html.hpp"
#include "export/resume_pdf.hpp"
#include "services/resume_documents.hpp"
#include "services/resumes.hpp"

namespace commands::pdf_cmds {
namespace {

// The stored résumé with its linked certificates, as every built export shows it.
CommandResult<exporting::PrintedResume> printed_resume(db::Database& db,
                                                       const std::string& resume_id) {
  // The résumé and its certificates come back in one result, so the printed form gets both or the
  // error is returned.
  auto stored = services::resumes::for_export(db, resume_id);
  if (!stored) return std::move(stored).error();
  return exporting::printed_resume(stored.value().resume, stored.value().certs);
}

// The document to write: the caller's finished one, or one built from the stored résumé.
CommandResult<std::string> obtain_document(db::Database& db, const std::string& resume_id,
                                           const std::string& html_content) {
  // A finished document is written as it is; the résumé id is then not looked at.
  if (!html_content.empty()) return html_content;
  // Reached only when html_content is empty, so a résumé id that cannot be loaded fails the export
  // only in that case.
  auto printed = printed_resume(db, resume_id);
  if (!printed) return std::move(printed).error();
  return exporting::build_html_document(printed.value());
}

// A new file "简历_<local time><extension>" in the desktop folder (never over an earlier one),
// remembered as this session's export so the page may have it opened.
CommandResult<std::string> write_export(const std::filesystem::path& desktop_dir,
                                        ExportedFiles& exported, std::string_view extension,
                                        std::string_view bytes,
                                        const char* stem_pattern = "简历_%Y%m%d_%H%M%S") {
  auto written = exporting::export_file::write_new(desktop_dir, stem_pattern, extension, bytes);
  // Returning before remember keeps a file that was not written out of the set this session may
  // open.
  if (!written) return std::move(written).error();
  // The name is valid UTF-8 as made; only the folder part of the shown path may differ.
  const std::filesystem::path folder = desktop_dir.empty() ? "." : desktop_dir;
  // The text returned to the caller is the key, and the path rebuilt from desktop_dir is the one
  // used on disk. They differ when the shown folder is not byte for byte the real one; the file
  // name is the same in both. With an empty desktop_dir, a file named a.pdf is remembered at
  // "./a.pdf".
  exported.remember(written.value(), folder / std::filesystem::path(written.value()).filename());
  return written;
}

}  // namespace

CommandResult<std::string> export_resume_pdf(db::Database& db,
                                             const std::filesystem::path& desktop_dir,
                                             ExportedFiles& exported, const std::string& resume_id,
                                             const std::string& html_content) {
  auto document = obtain_document(db, resume_id, html_content);
  if (!document) return std::move(document).error();
  // No stem is passed, so the default time pattern names the file, and the extension is .html
  // whether the document was supplied or built.
  return write_export(desktop_dir, exported, ".html", document.value());
}

CommandResult<std::string> export_resume_as_pdf(db::Database& db,
                                                const std::filesystem::path& desktop_dir,
                                                ExportedFiles& exported,
                                                const std::string& resume_id) {
  auto printed = printed_resume(db, resume_id);
  if (!printed) return std::move(printed).error();
  auto pdf = exporting::render_pdf(printed.value());
  // A rendering failure is turned into an export error with its own prefix, whereas a failure to
  // load the résumé is passed on as it came.
  if (!pdf) return AppError::export_("生成PDF失败: " + pdf.error().text);
  return write_export(desktop_dir, exported, ".pdf", pdf.value());
}

CommandResult<ResumePreview> preview_resume(db::Database& db, const std::filesystem::path& data_dir,
                                            const std::string& resume_id) {
  return services::resume_documents::preview(db, data_dir, resume_id);
}

CommandResult<std::string> export_resume_document(db::Database& db,
                                                  const std::filesystem::path& data_dir,
                                                  const std::filesystem::path& desktop_dir,
                                                  ExportedFiles& exported,
                                                  const std::string& resume_id,
                                                  const std::string& format) {
  auto built = services::resume_documents::build_file(db, data_dir, resume_id, format);
  if (!built) return std::move(built).error();
  // The comparison is exact: "pdf" gives .pdf and any other format that build_file accepted gives
  // .html. The stem pointer points into `built`, which therefore has to live until write_export
  // returns.
  return write_export(desktop_dir, exported, format == "pdf" ? ".pdf" : ".html",
                      built.value().bytes, built.value().stem.c_str());
}

CommandResult<std::string> export_resume_json(db::Database& db,
                                              const std::filesystem::path& data_dir,
                                              const std::filesystem::path& desktop_dir,
                                              ExportedFiles& exported,
                                              const std::string& resume_id) {
  auto built = services::resume_documents::build_json_resume(db, data_dir, resume_id);
  if (!built) return std::move(built).error();
  return write_export(desktop_dir, exported, ".json", built.value().bytes,
                      built.value().stem.c_str());
}

CommandResult<Resume> import_resume_json(db::Database& db, const std::vector<uint8_t>& json_bytes) {
  // The view carries an explicit length, so a zero byte does not end the text early and an empty
  // vector gives an empty view. It borrows json_bytes and is valid only while that vector is
  // unchanged.
  return services::resume_documents::import_json_resume(
      db, std::string_view(reinterpret_cast<const char*>(json_bytes.data()), json_bytes.size()));
}

}  // namespace commands::pdf_cmds
