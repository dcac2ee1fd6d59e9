#include "commands/resume_cmds.hpp"

#include "services/resumes.hpp"

namespace commands::resume_cmds {

namespace resumes = services::resumes;

CommandResult<std::vector<Resume>> list_resumes(db::Database& db) {
  return resumes::list(db);
}

CommandResult<Resume> create_resume(db::Database& db, const std::string& title,
                                    const std::string& template_id) {
  return resumes::create(db, title, template_id);
}

CommandResult<ResumeBlock> update_resume_block(db::Database& db, const std::string& block_id,
                                               const std::string& content) {
  return resumes::write_section(db, block_id, content);
}

CommandResult<Unit> link_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return resumes::link_cert(db, resume_id, cert_id);
}

CommandResult<Unit> unlink_cert_from_resume(db::Database& db, const std::string& resume_id,
                                            const std::string& cert_id) {
  return resumes::unlink_cert(db, resume_id, cert_id);
}

// The page's "sync" action is the link itself: same insert, same failures.
CommandResult<Unit> sync_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return resumes::link_cert(db, resume_id, cert_id);
}

CommandResult<Resume> update_resume(db::Database& db, const std::string& resume_id,
                                    const std::string& title) {
  return resumes::rename(db, resume_id, title);
}

CommandResult<ResumeBlock> set_resume_block_visible(db::Database& db, const std::string& block_id,
                                                    bool visible) {
  return resumes::show_section(db, block_id, visible);
}

CommandResult<Unit> delete_resume(db::Database& db, const std::string& resume_id) {
  return resumes::remove(db, resume_id);
}

}  // namespace commands::resume_cmds
