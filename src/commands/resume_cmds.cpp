#include "commands/resume_cmds.hpp"

#include <cctype>
#include <string_view>

#include "db/resume_repo.hpp"
#include "db/row.hpp"

namespace commands::resume_cmds {
namespace {

// Every store failure reaches the page as the database error with the library's own text.
template <class T>
CommandResult<T> as_command(Result<T> r) {
  if (!r) return AppError::from(ErrorKind::Storage, r.error());
  return std::move(r).value();
}

// A missing row is named for what the page asked about; other failures stay database errors.
template <class T>
CommandResult<T> as_command(Result<T> r, const char* missing) {
  if (!r && r.error().text == db::kNoRows) return AppError::not_found(missing);
  return as_command(std::move(r));
}

// Spaces around a title go: ASCII white space and the ideographic space U+3000.
std::string trimmed(std::string_view t) {
  constexpr std::string_view kIdeographicSpace = "\u3000";
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  for (;;) {
    if (!t.empty() && space(t.front())) {
      t.remove_prefix(1);
    } else if (!t.empty() && space(t.back())) {
      t.remove_suffix(1);
    } else if (t.starts_with(kIdeographicSpace)) {
      t.remove_prefix(kIdeographicSpace.size());
    } else if (t.ends_with(kIdeographicSpace)) {
      t.remove_suffix(kIdeographicSpace.size());
    } else {
      return std::string(t);
    }
  }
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

CommandResult<Resume> update_resume(db::Database& db, const std::string& resume_id,
                                    const std::string& title) {
  const std::string title_text = trimmed(title);
  if (title_text.empty()) return AppError::storage("简历标题不能为空");
  return as_command(db::resume_repo::rename_resume(db, resume_id, title_text), "简历不存在");
}

CommandResult<ResumeBlock> set_resume_block_visible(db::Database& db, const std::string& block_id,
                                                    bool visible) {
  return as_command(db::resume_repo::set_block_visible(db, block_id, visible), "内容块不存在");
}

CommandResult<Unit> delete_resume(db::Database& db, const std::string& resume_id) {
  return as_command(db::resume_repo::delete_resume(db, resume_id), "简历不存在");
}

}  // namespace commands::resume_cmds
