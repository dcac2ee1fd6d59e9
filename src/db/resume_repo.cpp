#include "db/resume_repo.hpp"

#include "db/row.hpp"

namespace db::resume_repo {
namespace {

constexpr const char* kSelect =
    "SELECT id, title, template_id, status, created_at, updated_at FROM resume";

Resume read_resume(Row& r) {
  Resume resume;
  resume.id = r.text(0);
  resume.title = r.text(1);
  resume.template_id = r.text(2);
  resume.status = r.text(3);
  resume.created_at = r.text(4);
  resume.updated_at = r.text(5);
  return resume;
}

}  // namespace

Result<std::vector<Resume>> list_resumes(Connection& conn) {
  auto stmt = conn.query(std::string(kSelect) + " ORDER BY updated_at DESC");
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_resume);
}

Result<Resume> find_resume(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query(std::string(kSelect) + " WHERE id = ?1", {resume_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), read_resume);
}

Status<> insert_resume(Connection& conn, const Resume& r) {
  return conn.execute(
      "INSERT INTO resume (id, title, template_id, status, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      {r.id, r.title, r.template_id, r.status, r.created_at, r.updated_at});
}

Status<> rename_resume(Connection& conn, const std::string& resume_id, const std::string& title,
                       const std::string& stamp) {
  if (auto s = conn.execute("UPDATE resume SET title = ?1, updated_at = ?2 WHERE id = ?3",
                            {title, stamp, resume_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

Status<> touch_resume(Connection& conn, const std::string& resume_id, const std::string& stamp) {
  return conn.execute("UPDATE resume SET updated_at = ?1 WHERE id = ?2", {stamp, resume_id});
}

Status<> delete_resume(Connection& conn, const std::string& resume_id) {
  if (auto s = conn.execute("DELETE FROM resume WHERE id = ?1", {resume_id}); !s) return s;
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

}  // namespace db::resume_repo
