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
}  // namespace commands::resume_cmds
