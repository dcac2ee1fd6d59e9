#include "services/resumes.hpp"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "crypto/aes.hpp"
#include "db/resume_block_repo.hpp"
#include "db/resume_cert_link_repo.hpp"
#include "db/resume_repo.hpp"
#include "db/transaction.hpp"
#include "services/account.hpp"
#include "util/ids.hpp"

namespace services::resumes {
namespace {

namespace blocks = db::resume_block_repo;
namespace links = db::resume_cert_link_repo;
namespace rows = db::resume_repo;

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

// A missing row is named for what the page asked about; other failures stay database errors.
AppError storage_or_missing(const Error& e, const char* missing) {
  if (e.not_found()) return AppError::not_found(missing);
  return AppError::from(ErrorKind::Storage, e);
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

// Fills in the sections and linked certificate ids of a résumé row.
Status<> complete(db::Connection& conn, Resume& r) {
  auto sections = blocks::list_blocks_for_resume(conn, r.id);
  if (!sections) return sections.error();
  r.blocks = std::move(sections).value();
  auto certs = links::linked_cert_ids(conn, r.id);
  if (!certs) return certs.error();
  r.linked_certs = std::move(certs).value();
  return Unit{};
}

// After a section changed: renews its résumé's time stamp, reads the section back and commits.
CommandResult<ResumeBlock> section_changed(db::Connection& conn, db::Transaction& tx,
                                           const std::string& block_id, const std::string& stamp) {
  ZN_TRY_ASSIGN(auto block, ErrorKind::Storage, blocks::find_block(conn, block_id));
  ZN_TRY(ErrorKind::Storage, rows::touch_resume(conn, block.resume_id, stamp));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return block;
}

}  // namespace

CommandResult<std::vector<Resume>> list(db::Database& db) {
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto listed, ErrorKind::Storage, rows::list_resumes(guard.conn()));
  for (Resume& r : listed) {
    ZN_TRY(ErrorKind::Storage, complete(guard.conn(), r));
  }
  return listed;
}

CommandResult<Resume> create(db::Database& db, const std::string& title,
                             const std::string& template_id) {
  const std::string stamp = util::now_stamp();
  Resume r{.id = util::new_uuid(),
           .title = title,
           .template_id = template_id,
           .status = "draft",
           .blocks = {},
           .linked_certs = {},
           .created_at = stamp,
           .updated_at = stamp};
  int32_t order = 0;
  for (const DefaultSection& section : kDefaultSections) {
    r.blocks.push_back(ResumeBlock{.id = util::new_uuid(),
                                   .resume_id = r.id,
                                   .block_type = section.block_type,
                                   .title = section.title,
                                   .content_json = "",
                                   .sort_order = order++,
                                   .is_visible = true});
  }

  auto guard = db.lock();
  // All or nothing: a résumé never exists without all of its sections.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  ZN_TRY(ErrorKind::Storage, rows::insert_resume(guard.conn(), r));
  for (const ResumeBlock& b : r.blocks) {
    ZN_TRY(ErrorKind::Storage, blocks::insert_block(guard.conn(), b));
  }
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return r;
}

CommandResult<Resume> rename(db::Database& db, const std::string& resume_id,
                             const std::string& title) {
  const std::string title_text = trimmed(title);
  if (title_text.empty()) return AppError::storage("简历标题不能为空");
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  if (auto s = rows::rename_resume(guard.conn(), resume_id, title_text, stamp); !s) {
    return storage_or_missing(s.error(), "简历不存在");
  }
  auto r = rows::find_resume(guard.conn(), resume_id);
  if (!r) return storage_or_missing(r.error(), "简历不存在");
  ZN_TRY(ErrorKind::Storage, complete(guard.conn(), r.value()));
  return std::move(r).value();
}

CommandResult<Unit> remove(db::Database& db, const std::string& resume_id) {
  auto guard = db.lock();
  // One statement: the cascading keys remove the sections and links with it, or nothing at all.
  if (auto s = rows::delete_resume(guard.conn(), resume_id); !s) {
    return storage_or_missing(s.error(), "简历不存在");
  }
  return Unit{};
}

CommandResult<ResumeBlock> write_section(db::Database& db, const std::string& block_id,
                                         const std::string& content) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // The section and its résumé's time stamp change together or not at all.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  ZN_TRY(ErrorKind::Storage, blocks::set_content(guard.conn(), block_id, content));
  return section_changed(guard.conn(), tx, block_id, stamp);
}

CommandResult<ResumeBlock> show_section(db::Database& db, const std::string& block_id,
                                        bool visible) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // The flag and its résumé's time stamp change together or not at all.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  if (auto s = blocks::set_visible(guard.conn(), block_id, visible); !s) {
    return storage_or_missing(s.error(), "内容块不存在");
  }
  return section_changed(guard.conn(), tx, block_id, stamp);
}

CommandResult<Unit> link_cert(db::Database& db, const std::string& resume_id,
                              const std::string& cert_id) {
  const std::string link_id = util::new_uuid();
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, links::insert_link(guard.conn(), link_id, resume_id, cert_id));
  return Unit{};
}

CommandResult<Unit> unlink_cert(db::Database& db, const std::string& resume_id,
                                const std::string& cert_id) {
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, links::delete_link(guard.conn(), resume_id, cert_id));
  return Unit{};
}

CommandResult<ForExport> for_export(db::Database& db, const std::string& resume_id) {
  auto as_export = [](const Error& e) { return AppError::from(ErrorKind::Export, e); };
  // While the app lock is on, the plain values are stored sealed too: they are opened here
  // (a value that does not open under this key is left out rather than printed as cipher text).
  ZN_TRY_ASSIGN(const auto lock_key, ErrorKind::Encryption, account::lock_key(db));
  auto guard = db.lock();
  auto r = rows::find_resume(guard.conn(), resume_id);
  if (!r) {
    if (r.error().not_found()) return AppError::not_found("简历不存在");
    return as_export(r.error());
  }
  if (auto s = complete(guard.conn(), r.value()); !s) return as_export(s.error());
  auto certs = links::linked_certs(guard.conn(), resume_id);
  if (!certs) return as_export(certs.error());
  for (LinkedCertSummary& c : certs.value()) {
    auto fields = links::plain_fields(guard.conn(), c.cert_id);
    if (!fields) return as_export(fields.error());
    c.fields = std::move(fields).value();
    if (!lock_key) continue;
    std::erase_if(c.fields, [&](LinkedCertSummary::Field& f) {
      auto plain = crypto::aes::decrypt(f.value, *lock_key);
      if (!plain) return true;
      f.value = std::move(plain.value());
      return false;
    });
  }
  return ForExport{std::move(r).value(), std::move(certs).value()};
}

}  // namespace services::resumes
