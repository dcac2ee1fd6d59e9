#pragma once
// The built résumé: what the preview, the PDF and HTML exports and the JSON Resume export show,
// and bringing a JSON Resume (https://jsonresume.org/schema) in as a new résumé.
//
// What a linked certificate shows: its type's name as the heading (never the person's own
// label) with the fields the link chose; an identity document with no chosen field shows only
// that it is there ("身份证（已核验）"). Hidden and empty sections are left out.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "export/resume_document.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"
#include "services/resumes.hpp"

namespace services::resume_documents {

// The document of a stored résumé, as every built export shows it.
exporting::ResumeDocument document_of(const resumes::ForDocument& stored);
CommandResult<exporting::ResumeDocument> document(db::Database& db,
                                                  const std::filesystem::path& data_dir,
                                                  const std::string& resume_id);

// The rendered pages as PNG data URLs at 96 dpi.
CommandResult<ResumePreview> preview(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& resume_id);

// A built export's file: its name without extension ("姓名_目标职位_简历", parts that are empty
// left out, the résumé's title when there is neither) and its bytes.
struct BuiltFile {
  std::string stem;
  std::string bytes;
};
// `format` "pdf" or "html".
CommandResult<BuiltFile> build_file(db::Database& db, const std::filesystem::path& data_dir,
                                    const std::string& resume_id, const std::string& format);
// The JSON Resume text of the résumé.
CommandResult<BuiltFile> build_json_resume(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& resume_id);

// The largest JSON Resume text taken in.
inline constexpr size_t kMaxJsonResumeBytes = 2 * 1024 * 1024;
// A new résumé from a JSON Resume text: refused when it is too large, nested too deep, not
// JSON, or not an object.
CommandResult<Resume> import_json_resume(db::Database& db, std::string_view text);

}  // namespace services::resume_documents
