#include "commands/resume_cmds.hpp"

#include "db/resume_repo.hpp"

namespace commands::resume_cmds {
namespace {

// Every store failure reaches the page as the database error with the library's own text.
template <class T>
CommandResult<T> as_command(Result<T> r) {
  if (!r) return AppError::from(ErrorKind::Storage, r.error());
  return std::move(r).value();
}

}  // namespace

CommandResult<std::vector<Resume>> list_resumes(db::Database& db) {
  return as_command(db::resume_repo::list_resumes(db));
}

CommandResult<Resume> create_resume(db::Database& db, const std::string& title,
                                    const std::string& template_id) {
  return as_command(db::resume_repo::create_resume(db, title, template_id));
}

CommandResult<ResumeBlock> update_resume_block(db::Database& db, const std::string& block_id,
                                               const std::string& content) {
  return as_command(db::resume_repo::update_resume_block(db, block_id, content));
}

CommandResult<Unit> link_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return as_command(db::resume_repo::link_cert_to_resume(db, resume_id, cert_id));
}

CommandResult<Unit> unlink_cert_from_resume(db::Database& db, const std::string& resume_id,
                                            const std::string& cert_id) {
  return as_command(db::resume_repo::unlink_cert_from_resume(db, resume_id, cert_id));
}

// The page's "sync" action is the link itself: same insert, same failures.
CommandResult<Unit> sync_cert_to_resume(db::Database& db, const std::string& resume_id,
                                        const std::string& cert_id) {
  return link_cert_to_resume(db, resume_id, cert_id);
}

}  // namespace commands::resume_cmds
