#include "db/resume_repo.hpp"

#include <array>
#include <utility>

#include "db/row.hpp"
#include "db/transaction.hpp"
#include "util/ids.hpp"

namespace db::resume_repo {
namespace {

// A résumé row as every query here selects it: id, title, template_id, status, created_at,
// updated_at.
Resume read_resume_row(Row& r) {
  Resume resume;
  resume.id = r.text(0);
  resume.title = r.text(1);
  resume.template_id = r.text(2);
  resume.status = r.text(3);
  resume.created_at = r.text(4);
  resume.updated_at = r.text(5);
  return resume;
}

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

Result<ResumeBlock> block_by_id(Connection& conn, const std::string& block_id) {
  auto stmt = conn.query(std::string(kSelectBlock) + " WHERE id = ?1", {block_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), read_block);
}

Result<std::vector<std::string>> list_linked_certs(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query("SELECT cert_id FROM resume_cert_link WHERE resume_id = ?1", {resume_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return r.text(0); });
}

}  // namespace

Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id) {
  auto stmt = conn.query(std::string(kSelectBlock) + " WHERE resume_id = ?1 ORDER BY sort_order",
                         {resume_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), read_block);
}

Result<std::vector<Resume>> list_resumes(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  auto stmt = conn.query(
      "SELECT id, title, template_id, status, created_at, updated_at FROM resume "
      "ORDER BY updated_at DESC");
  if (!stmt) return stmt.error();
  auto listed = read_all(stmt.value(), read_resume_row);
  if (!listed) return listed.error();
  std::vector<Resume> resumes = std::move(listed).value();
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
  // All or nothing: a résumé never exists without all of its sections.
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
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
  if (auto s = tx.value().commit(); !s) return s.error();
  r.blocks = std::move(blocks).value();
  return r;
}

Result<ResumeBlock> update_resume_block(Database& database, const std::string& block_id,
                                        const std::string& content) {
  const std::string stamp = util::now_stamp();
  auto guard = database.lock();
  Connection& conn = guard.conn();
  // The section and its résumé's time stamp change together or not at all.
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  if (auto s = conn.execute("UPDATE resume_block SET content_json = ?1 WHERE id = ?2",
                            {content, block_id});
      !s) {
    return s.error();
  }
  auto owner = conn.query("SELECT resume_id FROM resume_block WHERE id = ?1", {block_id});
  if (!owner) return owner.error();
  // No section has this id: the update above matched no row, so nothing changed.
  auto resume_id = read_one(owner.value(), [](Row& r) { return r.text(0); });
  if (!resume_id) return resume_id.error();
  if (auto s = conn.execute("UPDATE resume SET updated_at = ?1 WHERE id = ?2",
                            {stamp, resume_id.value()});
      !s) {
    return s.error();
  }
  auto block = block_by_id(conn, block_id);
  if (!block) return block.error();
  if (auto s = tx.value().commit(); !s) return s.error();
  return block;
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

namespace db::resume_repo {
namespace {

// One résumé as list_resumes gives it, or Error{kNoRows}. Runs under the caller's lock.
Result<Resume> read_resume(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query(
      "SELECT id, title, template_id, status, created_at, updated_at FROM resume WHERE id = ?1",
      {resume_id});
  if (!stmt) return stmt.error();
  auto resume = read_one(stmt.value(), read_resume_row);
  if (!resume) return resume.error();
  Resume& r = resume.value();
  auto blocks = list_blocks_for_resume(conn, r.id);
  if (!blocks) return blocks.error();
  r.blocks = std::move(blocks).value();
  auto certs = list_linked_certs(conn, r.id);
  if (!certs) return certs.error();
  r.linked_certs = std::move(certs).value();
  return resume;
}

}  // namespace

Result<Resume> rename_resume(Database& database, const std::string& resume_id,
                             const std::string& title) {
  const std::string stamp = util::now_stamp();
  auto guard = database.lock();
  Connection& conn = guard.conn();
  if (auto s = conn.execute("UPDATE resume SET title = ?1, updated_at = ?2 WHERE id = ?3",
                            {title, stamp, resume_id});
      !s) {
    return s.error();
  }
  if (conn.changes() == 0) return Error{kNoRows};
  return read_resume(conn, resume_id);
}

Result<ResumeBlock> set_block_visible(Database& database, const std::string& block_id,
                                      bool visible) {
  const std::string stamp = util::now_stamp();
  auto guard = database.lock();
  Connection& conn = guard.conn();
  // The flag and its résumé's time stamp change together or not at all.
  auto tx = Transaction::begin(conn);
  if (!tx) return tx.error();
  if (auto s = conn.execute("UPDATE resume_block SET is_visible = ?1 WHERE id = ?2",
                            {int64_t{visible ? 1 : 0}, block_id});
      !s) {
    return s.error();
  }
  if (conn.changes() == 0) return Error{kNoRows};
  if (auto s = conn.execute("UPDATE resume SET updated_at = ?1 "
                            "WHERE id = (SELECT resume_id FROM resume_block WHERE id = ?2)",
                            {stamp, block_id});
      !s) {
    return s.error();
  }
  auto block = block_by_id(conn, block_id);
  if (!block) return block.error();
  if (auto s = tx.value().commit(); !s) return s.error();
  return block;
}

Status<> delete_resume(Database& database, const std::string& resume_id) {
  auto guard = database.lock();
  // One statement: the cascading keys remove the sections and links with it, or nothing at all.
  if (auto s = guard->execute("DELETE FROM resume WHERE id = ?1", {resume_id}); !s) return s;
  if (guard->changes() == 0) return Error{kNoRows};
  return Unit{};
}

Result<std::vector<LinkedCertSummary>> linked_cert_summaries(Database& database,
                                                             const std::string& resume_id) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  auto stmt = conn.query(
      "SELECT i.id, i.name, t.name, t.icon, t.is_preset FROM resume_cert_link l "
      "JOIN cert_instance i ON i.id = l.cert_id JOIN cert_type t ON t.id = i.type_id "
      "WHERE l.resume_id = ?1 AND i.is_deleted = 0 ORDER BY l.rowid",
      {resume_id});
  if (!stmt) return stmt.error();
  auto certs = read_all(stmt.value(), [](Row& r) {
    return LinkedCertSummary{.cert_id = r.text(0),
                             .name = r.text(1),
                             .type_name = r.text(2),
                             .fields = {},
                             .type_icon = r.text(3),
                             .type_is_preset = r.boolean(4)};
  });
  if (!certs) return certs.error();
  // A value counts as plain only when neither it nor its field definition is marked encrypted,
  // so a value left over from a change of the field never reaches an export.
  for (LinkedCertSummary& c : certs.value()) {
    auto values = conn.query(
        "SELECT f.field_name, v.value_text FROM cert_field_value v "
        "JOIN cert_field f ON f.id = v.field_id "
        "WHERE v.instance_id = ?1 AND v.is_encrypted = 0 AND f.is_encrypted = 0 "
        "AND v.encrypted_value IS NULL AND v.value_text <> '' ORDER BY f.sort_order",
        {c.cert_id});
    if (!values) return values.error();
    auto fields = read_all(values.value(), [](Row& r) {
      return LinkedCertSummary::Field{.name = r.text(0), .value = r.text(1)};
    });
    if (!fields) return fields.error();
    c.fields = std::move(fields).value();
  }
  return certs;
}

}  // namespace db::resume_repo
