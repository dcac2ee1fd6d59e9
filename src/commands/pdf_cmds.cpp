#include "commands/pdf_cmds.hpp"

#include <algorithm>

#include "commands/export_file.hpp"
#include "export/resume_html.hpp"
#include "db/resume_repo.hpp"

namespace commands::pdf_cmds {
namespace {

// The document to write: the caller's finished one, or one built from the stored résumé.
CommandResult<std::string> obtain_document(db::Database& db, const std::string& resume_id,
                                           const std::string& html_content) {
  // A finished document is written as it is; the résumé id is then not looked at.
  if (!html_content.empty()) return html_content;
  auto resumes = db::resume_repo::list_resumes(db);
  if (!resumes) return AppError::from(ErrorKind::Export, resumes.error());
  const auto& all = resumes.value();
  auto it =
      std::find_if(all.begin(), all.end(), [&](const Resume& r) { return r.id == resume_id; });
  if (it == all.end()) return AppError::not_found("简历不存在");
  return exporting::build_html_document(*it);
}

}  // namespace

CommandResult<std::string> export_resume_pdf(db::Database& db,
                                             const std::filesystem::path& desktop_dir,
                                             const std::string& resume_id,
                                             const std::string& html_content) {
  auto document = obtain_document(db, resume_id, html_content);
  if (!document) return std::move(document).error();

  return export_file::write_new(desktop_dir, "简历_%Y%m%d_%H%M%S", ".html", document.value());
}

}  // namespace commands::pdf_cmds
