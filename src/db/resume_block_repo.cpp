#include "db/resume_block_repo.hpp"

#include "db/row.hpp"

namespace db::resume_block_repo {
namespace {

constexpr const char* kSelect =
    "SELECT id, resume_id, block_type, title, content_json, sort_order, is_visible "
    "FROM resume_block";

ResumeBlock read_block(Row& r) {
  return ResumeBlock{
      .id = r.text(0),
      .resume_id = r.text(1),
      .block_type = r.text(2),
      .title = r.text(3),
      .content_json = r.text(4),
      .sort_order = r.int32(5),
      .is_visible = r.boolean(6),
  };
}

}  // namespace

Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id) {
  auto stmt =
      conn.query(std::string(kSelect) + " WHERE resume_id = ?1 ORDER BY sort_order", {resume_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_block);
}

Result<ResumeBlock> find_block(Connection& conn, const std::string& block_id) {
  auto stmt = conn.query(std::string(kSelect) + " WHERE id = ?1", {block_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), read_block);
}

Status<> insert_block(Connection& conn, const ResumeBlock& b) {
  return conn.execute(
      "INSERT INTO resume_block (id, resume_id, block_type, title, content_json, sort_order, "
      "is_visible) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      {b.id, b.resume_id, b.block_type, b.title, b.content_json, int64_t{b.sort_order},
       int64_t{b.is_visible ? 1 : 0}});
}

Status<> set_content(Connection& conn, const std::string& block_id, const std::string& content) {
  if (auto s = conn.execute("UPDATE resume_block SET content_json = ?1 WHERE id = ?2",
                            {content, block_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

Status<> set_visible(Connection& conn, const std::string& block_id, bool visible) {
  if (auto s = conn.execute("UPDATE resume_block SET is_visible = ?1 WHERE id = ?2",
                            {int64_t{visible ? 1 : 0}, block_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

}  // namespace db::resume_block_repo
