#pragma once
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::resume_cmds {
CommandResult<std::vector<Resume>> list_resumes(db::Database& db);
CommandResult<Resume> create_resume(db::Database& db, const std::string& title,
                                    const std::string& template_id);
CommandResult<ResumeBlock> update_resume_block(db::Database& db, const std::string& block_id,
                                               const std::string& content);
CommandResult<Unit> link_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id);
CommandResult<Unit> unlink_cert_from_resume(db::Database& db, const std::string& resume_id,
                                            const std::string& cert_id);
CommandResult<Unit> sync_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id);
// Renames the résumé; a title that is empty or only spaces is refused. Surrounding spaces go.
CommandResult<Resume> update_resume(db::Database& db, const std::string& resume_id,
                                    const std::string& title);
CommandResult<ResumeBlock> set_resume_block_visible(db::Database& db, const std::string& block_id,
                                                    bool visible);
// Removes the résumé with its sections and links; the certificates stay.
CommandResult<Unit> delete_resume(db::Database& db, const std::string& resume_id);
}  // namespace commands::resume_cmds
