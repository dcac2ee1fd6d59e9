#include "commands/resume_cmds.hpp"

#include "commands/not_yet.hpp"

namespace commands::resume_cmds {
CommandResult<std::vector<Resume>> list_resumes(db::Database&) {
  return not_yet_available("list_resumes");
}
CommandResult<Resume> create_resume(db::Database&, const std::string&, const std::string&) {
  return not_yet_available("create_resume");
}
CommandResult<ResumeBlock> update_resume_block(db::Database&, const std::string&,
                                               const std::string&) {
  return not_yet_available("update_resume_block");
}
CommandResult<Unit> link_cert_to_resume(db::Database&, const std::string&, const std::string&) {
  return not_yet_available("link_cert_to_resume");
}
CommandResult<Unit> unlink_cert_from_resume(db::Database&, const std::string&,
                                            const std::string&) {
  return not_yet_available("unlink_cert_from_resume");
}
CommandResult<Unit> sync_cert_to_resume(db::Database&, const std::string&, const std::string&) {
  return not_yet_available("sync_cert_to_resume");
}
}  // namespace commands::resume_cmds
