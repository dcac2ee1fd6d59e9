#pragma once
// The resume table. Plain SQL under the caller's lock and transaction.
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::resume_repo {

// Every résumé row, most recently updated first (sections and links not filled in).
Result<std::vector<Resume>> list_resumes(Connection& conn);
// One résumé row; db::no_rows() when no résumé has the id.
Result<Resume> find_resume(Connection& conn, const std::string& resume_id);
Status<> insert_resume(Connection& conn, const Resume& resume);
// db::no_rows() when no résumé has the id.
Status<> rename_resume(Connection& conn, const std::string& resume_id, const std::string& title,
                       const std::string& stamp);
Status<> touch_resume(Connection& conn, const std::string& resume_id, const std::string& stamp);
// The header (its photo flag aside) and the style; db::no_rows() when no résumé has the id.
// Setting the style sets the template id with it.
Status<> set_header(Connection& conn, const std::string& resume_id, const ResumeHeader& header,
                    const std::string& stamp);
Status<> set_style(Connection& conn, const std::string& resume_id, const ResumeStyle& style,
                   const std::string& stamp);
// The stored photo's file name in the data folder, empty when there is none.
Result<std::string> photo_path(Connection& conn, const std::string& resume_id);
Status<> set_photo_path(Connection& conn, const std::string& resume_id, const std::string& path,
                        const std::string& stamp);
// One statement: the cascading keys remove its sections and links with it. db::no_rows() when
// no résumé has the id.
Status<> delete_resume(Connection& conn, const std::string& resume_id);

}  // namespace db::resume_repo
