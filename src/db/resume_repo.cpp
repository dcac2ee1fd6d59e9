#include "db/resume_repo.hpp"

#include <array>
#include <limits>
#include <utility>

#include "util/ids.hpp"

namespace db::resume_repo {
namespace {

struct DefaultSection {
  const char* block_type;
  const char* title;
};

// Every résumé gets these sections, in this order; the position is the sort order.
constexpr std::array<DefaultSection, 7> kDefaultSections{{
    {"basic", "基本信息"},
    {"education", "教育背景"},
    {"work", "工作经历"},
    {"project", "项目经验"},
    {"skill", "技能特长"},
    {"cert", "证书资质"},
    {"eval", "自我评价"},
}};

constexpr const char* kSelectBlock =
    "SELECT id, resume_id, block_type, title, content_json, sort_order, is_visible "
    "FROM resume_block";

Error null_in(const char* column) {
  return Error{std::string("unexpected NULL in column ") + column};
}

// Text columns must hold a value: a NULL makes the read fail rather than pass as "".
Status<> read_text(const Statement& stmt, int col, const char* column, std::string& out) {
  if (stmt.is_null(col)) return null_in(column);
  out = stmt.text(col);
  return Unit{};
}

Result<ResumeBlock> read_block(const Statement& stmt) {
  ResumeBlock b;
  const std::pair<const char*, std::string*> texts[] = {{"id", &b.id},
                                                        {"resume_id", &b.resume_id},
                                                        {"block_type", &b.block_type},
                                                        {"title", &b.title},
                                                        {"content_json", &b.content_json}};
  for (int col = 0; col < 5; ++col) {
    if (auto s = read_text(stmt, col, texts[col].first, *texts[col].second); !s) return s.error();
  }
  if (stmt.is_null(5)) return null_in("sort_order");
  if (stmt.is_null(6)) return null_in("is_visible");
  int64_t order = stmt.int64(5);
  if (order < std::numeric_limits<int32_t>::min() || order > std::numeric_limits<int32_t>::max()) {
    return Error{"sort_order " + std::to_string(order) + " out of range"};
  }
  b.sort_order = static_cast<int32_t>(order);
  b.is_visible = stmt.boolean(6);
  return b;
}

Result<std::vector<std::string>> list_linked_certs(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.prepare("SELECT cert_id FROM resume_cert_link WHERE resume_id = ?1");
  if (!stmt) return stmt.error();
  Statement& st = stmt.value();
  if (auto b = st.bind_all({resume_id}); !b) return b.error();
  std::vector<std::string> ids;
  for (;;) {
    auto row = st.step();
    if (!row) return row.error();
    if (!row.value()) return ids;
    std::string id;
    if (auto s = read_text(st, 0, "cert_id", id); !s) return s.error();
    ids.push_back(std::move(id));
  }
}

}  // namespace

Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id) {
  auto stmt = conn.prepare(std::string(kSelectBlock) + " WHERE resume_id = ?1 ORDER BY sort_order");
  if (!stmt) return stmt.error();
  Statement& st = stmt.value();
  if (auto b = st.bind_all({resume_id}); !b) return b.error();
  std::vector<ResumeBlock> blocks;
  for (;;) {
    auto row = st.step();
    if (!row) return row.error();
    if (!row.value()) return blocks;
    auto block = read_block(st);
    if (!block) return block.error();
    blocks.push_back(std::move(block).value());
  }
}

Result<std::vector<Resume>> list_resumes(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  std::vector<Resume> resumes;
  {
    auto stmt = conn.prepare(
        "SELECT id, title, template_id, status, created_at, updated_at FROM resume "
        "ORDER BY updated_at DESC");
    if (!stmt) return stmt.error();
    Statement& st = stmt.value();
    for (;;) {
      auto row = st.step();
      if (!row) return row.error();
      if (!row.value()) break;
      Resume r;
      const std::pair<const char*, std::string*> texts[] = {
          {"id", &r.id},         {"title", &r.title},           {"template_id", &r.template_id},
          {"status", &r.status}, {"created_at", &r.created_at}, {"updated_at", &r.updated_at}};
      for (int col = 0; col < 6; ++col) {
        if (auto s = read_text(st, col, texts[col].first, *texts[col].second); !s) {
          return s.error();
        }
      }
      resumes.push_back(std::move(r));
    }
  }
  for (Resume& r : resumes) {
    auto blocks = list_blocks_for_resume(conn, r.id);
    if (!blocks) return blocks.error();
    r.blocks = std::move(blocks).value();
    auto certs = list_linked_certs(conn, r.id);
    if (!certs) return certs.error();
    r.linked_certs = std::move(certs).value();
  }
  return resumes;
}

Result<Resume> create_resume(Database& database, const std::string& title,
                             const std::string& template_id) {
  const std::string stamp = util::now_stamp();
  Resume r;
  r.id = util::new_uuid();
  r.title = title;
  r.template_id = template_id;
  r.status = "draft";
  r.created_at = stamp;
  r.updated_at = stamp;

  auto guard = database.lock();
  Connection& conn = guard.conn();
  if (auto s = conn.execute(
          "INSERT INTO resume (id, title, template_id, status, created_at, updated_at) "
          "VALUES (?1, ?2, ?3, 'draft', ?4, ?4)",
          {r.id, r.title, r.template_id, stamp});
      !s) {
    return s.error();
  }
  int64_t order = 0;
  for (const DefaultSection& section : kDefaultSections) {
    const std::string block_id = util::new_uuid();
    if (auto s = conn.execute(
            "INSERT INTO resume_block (id, resume_id, block_type, title, content_json, "
            "sort_order, is_visible) VALUES (?1, ?2, ?3, ?4, '', ?5, 1)",
            {block_id, r.id, section.block_type, section.title, order});
        !s) {
      return s.error();
    }
    ++order;
  }
  auto blocks = list_blocks_for_resume(conn, r.id);
  if (!blocks) return blocks.error();
  r.blocks = std::move(blocks).value();
  return r;
}

Result<ResumeBlock> update_resume_block(Database& database, const std::string& block_id,
                                        const std::string& content) {
  const std::string stamp = util::now_stamp();
  auto guard = database.lock();
  Connection& conn = guard.conn();
  if (auto s = conn.execute("UPDATE resume_block SET content_json = ?1 WHERE id = ?2",
                            {content, block_id});
      !s) {
    return s.error();
  }

  std::string resume_id;
  {
    auto stmt = conn.prepare("SELECT resume_id FROM resume_block WHERE id = ?1");
    if (!stmt) return stmt.error();
    Statement& st = stmt.value();
    if (auto b = st.bind_all({block_id}); !b) return b.error();
    auto row = st.step();
    if (!row) return row.error();
    // No section has this id; the update above matched no row, so nothing changed.
    if (!row.value()) return Error{"Query returned no rows"};
    if (auto s = read_text(st, 0, "resume_id", resume_id); !s) return s.error();
  }

  if (auto s = conn.execute("UPDATE resume SET updated_at = ?1 WHERE id = ?2", {stamp, resume_id});
      !s) {
    return s.error();
  }

  auto stmt = conn.prepare(std::string(kSelectBlock) + " WHERE id = ?1");
  if (!stmt) return stmt.error();
  Statement& st = stmt.value();
  if (auto b = st.bind_all({block_id}); !b) return b.error();
  auto row = st.step();
  if (!row) return row.error();
  if (!row.value()) return Error{"Query returned no rows"};
  return read_block(st);
}

Status<> link_cert_to_resume(Database& database, const std::string& resume_id,
                             const std::string& cert_id) {
  const std::string link_id = util::new_uuid();
  auto guard = database.lock();
  return guard->execute("INSERT INTO resume_cert_link (id, resume_id, cert_id) VALUES (?1, ?2, ?3)",
                        {link_id, resume_id, cert_id});
}

Status<> unlink_cert_from_resume(Database& database, const std::string& resume_id,
                                 const std::string& cert_id) {
  auto guard = database.lock();
  return guard->execute("DELETE FROM resume_cert_link WHERE resume_id = ?1 AND cert_id = ?2",
                        {resume_id, cert_id});
}

}  // namespace db::resume_repo
