/*
 * Keeps résumés in the database: the row itself, its ordered sections with their entries, the
 * links to certificates and the name of the photo file. A typical edit takes the database guard,
 * changes the rows in a transaction, renews the résumé's time stamp and answers with the résumé
 * read back under the same guard. change_resume, change_section and change_entries_of hold that
 * sequence in one place. Helpers that take a Connection rely on their caller holding the guard.
 * Photo files lie outside the transaction, so the order of file and row steps matters.
 */
#include "services/resumes.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "crypto/aes.hpp"
#include "db/cert_field_value_repo.hpp"
#include "db/resume_block_repo.hpp"
#include "db/resume_cert_link_repo.hpp"
#include "db/resume_repo.hpp"
#include "db/transaction.hpp"
#include "export/printed_resume.hpp"
#include "images/picture_checks.hpp"
#include "images/portrait_files.hpp"
#include "services/account.hpp"
#include "util/base64.hpp"
#include "util/ids.hpp"

namespace services::resumes {
namespace {

namespace blocks = db::resume_block_repo;
namespace links = db::resume_cert_link_repo;
namespace rows = db::resume_repo;

struct DefaultSection {
  const char* block_type;
  const char* title;
  const char* kind;
};

// Every résumé gets these sections, in this order; the position is the sort order. Schools,
// jobs and projects are written as entries, the rest as text.
constexpr std::array<DefaultSection, 7> kDefaultSections{{
    {"basic", "基本信息", "text"},
    {"education", "教育背景", "entries"},
    {"work", "工作经历", "entries"},
    {"project", "项目经验", "entries"},
    {"skill", "技能特长", "text"},
    {"cert", "证书资质", "text"},
    {"eval", "自我评价", "text"},
}};

// Sections the person added; only these may be deleted (built-in ones are hidden instead).
constexpr const char* kCustomSection = "custom";

// A missing row is named for what the page asked about; other failures stay database errors.
AppError storage_or_missing(const Error& e, const char* missing) {
  // The two outcomes differ in kind, so a page can tell something already deleted from a database
  // that failed.
  if (e.not_found()) return AppError::not_found(missing);
  return AppError::from(ErrorKind::Storage, e);
}

// Spaces around a title go: ASCII white space and the ideographic space U+3000.
std::string trimmed(std::string_view t) {
  // Three bytes in UTF-8, so it is compared as a string and not byte by byte. The loop strips one
  // space at a time from either end until neither has one, which also clears runs that mix both
  // sorts.
  constexpr std::string_view kIdeographicSpace = "\u3000";
  // The cast matters: bytes of UTF-8 text can be negative as char, and isspace is undefined for
  // those.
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

// The fields a linked certificate shows when the person has not chosen: a qualification or
// diploma what describes it (name, level, issuer, dates, number, …); an identity document none
// (the résumé then says only that there is one).
std::vector<std::string> default_fields(const LinkedCertSummary& cert) {
  std::vector<std::string> ids;
  if (exporting::is_identity_document(cert)) return ids;
  for (const LinkedCertSummary::Field& f : cert.fields) {
    // Picked by the field's name alone and kept in the order in which the certificate lists its
    // fields.
    if (exporting::describes_qualification(f.name)) ids.push_back(f.field_id);
  }
  return ids;
}

// While the app lock is on, the values not flagged encrypted are stored sealed too: they are
// opened here under its key; a value that does not open is left out rather than shown as cipher
// text. With the lock off (no key) the values are already plain.
void open_lock_sealed(std::vector<LinkedCertSummary::Field>& fields,
                      const std::optional<util::SecretBytes>& lock_key) {
  if (!lock_key) return;
  std::erase_if(fields, [&](LinkedCertSummary::Field& f) {
    auto plain = crypto::aes::decrypt(f.value, *lock_key);
    // Returning true erases the whole field, name included, so no empty line is shown for it.
    if (!plain) return true;
    f.value = std::move(plain.value());
    return false;
  });
}

// The live linked certificates with their plain values and the fields each shows.
Result<std::vector<std::pair<LinkedCertSummary, std::vector<std::string>>>> linked_with_fields(
    db::Connection& conn, const std::string& resume_id) {
  // The values come back as stored: while the app lock is on, a caller that shows them must run
  // open_lock_sealed first. Ids and names can be used without that.
  auto certs = links::linked_certs(conn, resume_id);
  if (!certs) return certs.error();
  std::vector<std::pair<LinkedCertSummary, std::vector<std::string>>> out;
  for (LinkedCertSummary& c : certs.value()) {
    auto fields = links::plain_fields(conn, c.cert_id);
    if (!fields) return fields.error();
    c.fields = std::move(fields).value();
    auto chosen = links::chosen_fields(conn, resume_id, c.cert_id);
    if (!chosen) return chosen.error();
    // A choice that exists wins even when its list is empty, which means to show no field. Only
    // the absence of a choice leads to the defaults.
    std::vector<std::string> shown =
        chosen.value() ? std::move(*chosen.value()) : default_fields(c);
    // Moved only here, after default_fields has read it.
    out.emplace_back(std::move(c), std::move(shown));
  }
  return out;
}

// An entry as stored: its texts trimmed, empty bullets left out, no end month while current.
ResumeEntry tidy(ResumeEntry e) {
  // The id is left as it is; add_entry relies on that to give an entry back under its old id.
  for (std::string* t : {&e.organisation, &e.role, &e.location}) *t = trimmed(*t);
  std::vector<std::string> bullets;
  for (const std::string& b : e.bullets) {
    std::string t = trimmed(b);
    if (!t.empty()) bullets.push_back(std::move(t));
  }
  e.bullets = std::move(bullets);
  // An end month sent along with the flag is discarded, so a stored entry never claims both.
  if (e.current) e.end.clear();
  return e;
}

ResumeHeader tidy(ResumeHeader h) {
  for (std::string* t : {&h.name, &h.target_role, &h.phone, &h.email, &h.city}) *t = trimmed(*t);
  std::vector<ResumeLink> links;
  for (ResumeLink& l : h.links) {
    l.label = trimmed(l.label);
    l.url = trimmed(l.url);
    // The address is what makes a link: a label without one is dropped, while an address without a
    // label is kept.
    if (!l.url.empty()) links.push_back(std::move(l));
  }
  h.links = std::move(links);
  return h;
}

// Fills in the sections, linked certificate ids and shown fields of a résumé row.
Status<> complete(db::Connection& conn, Resume& r) {
  // Needs only `r.id`. The lists are replaced and not added to, so filling in the same résumé
  // twice doubles nothing.
  auto sections = blocks::list_blocks_for_resume(conn, r.id);
  if (!sections) return sections.error();
  r.blocks = std::move(sections).value();
  auto certs = links::linked_cert_ids(conn, r.id);
  if (!certs) return certs.error();
  r.linked_certs = std::move(certs).value();
  auto shown = linked_with_fields(conn, r.id);
  if (!shown) return shown.error();
  r.cert_links.clear();
  for (auto& [cert, fields] : shown.value()) {
    r.cert_links.push_back(ResumeCertLink{cert.cert_id, std::move(fields)});
  }
  return Unit{};
}

// The résumé as it is now, sections and links filled in.
CommandResult<Resume> read_back(db::Connection& conn, const std::string& resume_id) {
  // Takes a connection and not the database, because its callers already hold the guard.
  auto r = rows::find_resume(conn, resume_id);
  if (!r) return storage_or_missing(r.error(), "简历不存在");
  ZN_TRY(ErrorKind::Storage, complete(conn, r.value()));
  return std::move(r).value();
}

// After a section changed: renews its résumé's time stamp, reads the section back and commits.
CommandResult<ResumeBlock> section_changed(db::Connection& conn, db::Transaction& tx,
                                           const std::string& block_id, const std::string& stamp) {
  // Finishes the transaction its caller began with a change not yet committed. The section is read
  // first because its row names the résumé to stamp; the read already sees the change, being on
  // the same connection. A failure at any step returns before the commit.
  ZN_TRY_ASSIGN(auto block, ErrorKind::Storage, blocks::find_block(conn, block_id));
  ZN_TRY(ErrorKind::Storage, rows::touch_resume(conn, block.resume_id, stamp));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return block;
}

}  // namespace

CommandResult<std::vector<Resume>> list(db::Database& db) {
  auto guard = db.lock();
  // All résumés are read under one guard. If one of them cannot be filled in, the whole call fails
  // instead of leaving it out.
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
           .updated_at = stamp,
           .header = {},
           .style = {},
           .cert_links = {}};
  // Only these three names reach the style. With another one the style keeps its default, while
  // the row still records the name that was asked for.
  if (template_id == "clean" || template_id == "sidebar" || template_id == "classic") {
    r.style.template_id = template_id;
  }
  // The seven sections are numbered 0 to 6 in the table's order.
  int32_t order = 0;
  for (const DefaultSection& section : kDefaultSections) {
    r.blocks.push_back(ResumeBlock{.id = util::new_uuid(),
                                   .resume_id = r.id,
                                   .block_type = section.block_type,
                                   .title = section.title,
                                   .content_json = "",
                                   .sort_order = order++,
                                   .is_visible = true,
                                   .kind = section.kind,
                                   .entries = {}});
  }

  // The ids and sections are made up beforehand, so the guard is held just for the inserts.
  auto guard = db.lock();
  // All or nothing: a résumé never exists without all of its sections.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  ZN_TRY(ErrorKind::Storage, rows::insert_resume(guard.conn(), r));
  for (const ResumeBlock& b : r.blocks) {
    ZN_TRY(ErrorKind::Storage, blocks::insert_block(guard.conn(), b));
  }
  ZN_TRY(ErrorKind::Storage, tx.commit());
  // Returned as built and not read back, since every value in it was set here.
  return r;
}

// Takes the content from the caller but not the identity: ids, status, time stamps and sort orders
// already in `r` are overwritten. Storing the same content twice therefore makes two separate
// résumés.
CommandResult<Resume> create_whole(db::Database& db, Resume r) {
  const std::string stamp = util::now_stamp();
  r.id = util::new_uuid();
  r.status = "draft";
  r.created_at = r.updated_at = stamp;
  // Both the row and the style hold a template name; the style is the source here, so the two
  // agree.
  r.template_id = r.style.template_id;
  // Neither a photo file nor a link row is written here, so the résumé must not claim to have
  // them.
  r.header.has_photo = false;
  r.linked_certs.clear();
  r.cert_links.clear();
  int32_t order = 0;
  for (ResumeBlock& b : r.blocks) {
    b.id = util::new_uuid();
    b.resume_id = r.id;
    // The position in the list decides, whatever sort order the caller had set.
    b.sort_order = order++;
    for (ResumeEntry& e : b.entries) {
      e = tidy(std::move(e));
      // Replaced even when the caller set one, so an entry cannot clash with one already stored.
      e.id = util::new_uuid();
    }
  }
  r.header = tidy(r.header);
  auto guard = db.lock();
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  ZN_TRY(ErrorKind::Storage, rows::insert_resume(guard.conn(), r));
  for (const ResumeBlock& b : r.blocks) {
    ZN_TRY(ErrorKind::Storage, blocks::insert_block(guard.conn(), b));
  }
  ZN_TRY(ErrorKind::Storage, tx.commit());
  // Read back after the commit and under the same guard, so the answer is what the tables hold.
  return read_back(guard.conn(), r.id);
}

CommandResult<Resume> rename(db::Database& db, const std::string& resume_id,
                             const std::string& title) {
  // Trimmed before the check, so a title made of spaces alone is refused before the database is
  // touched.
  const std::string title_text = trimmed(title);
  if (title_text.empty()) return AppError::storage("简历标题不能为空");
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // Title and time stamp go down in one call, so no transaction is opened here.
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
  // The text is passed on exactly as given; unlike titles and entries it is not trimmed.
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // The section and its résumé's time stamp change together or not at all.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  ZN_TRY(ErrorKind::Storage, blocks::set_content(guard.conn(), block_id, content));
  // The commit happens inside this call, so returning earlier on another path would leave the
  // change out.
  return section_changed(guard.conn(), tx, block_id, stamp);
}

CommandResult<ResumeBlock> show_section(db::Database& db, const std::string& block_id,
                                        bool visible) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // The flag and its résumé's time stamp change together or not at all.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  // Checked separately so that a section deleted in the meantime is answered as not found and not
  // as a storage failure.
  if (auto s = blocks::set_visible(guard.conn(), block_id, visible); !s) {
    return storage_or_missing(s.error(), "内容块不存在");
  }
  return section_changed(guard.conn(), tx, block_id, stamp);
}

CommandResult<Unit> link_cert(db::Database& db, const std::string& resume_id,
                              const std::string& cert_id) {
  const std::string link_id = util::new_uuid();
  auto guard = db.lock();
  // No field choice is given with a new link; what shows is left to default_fields until
  // set_cert_fields stores one.
  ZN_TRY(ErrorKind::Storage, links::insert_link(guard.conn(), link_id, resume_id, cert_id));
  return Unit{};
}

CommandResult<Unit> unlink_cert(db::Database& db, const std::string& resume_id,
                                const std::string& cert_id) {
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, links::delete_link(guard.conn(), resume_id, cert_id));
  return Unit{};
}

// Gives the résumé together with its linked certificates and their opened values. All readable
// fields are included, not just the shown ones; which to show travels in the résumé's cert_links.
CommandResult<ForExport> for_export(db::Database& db, const std::string& resume_id) {
  auto as_export = [](const Error& e) { return AppError::from(ErrorKind::Export, e); };
  // Fetched before the guard is taken, because it works on the database and not on a connection
  // already held.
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
  // `complete` keeps only ids and shown fields, so the certificates and their values are loaded
  // here once more.
  for (LinkedCertSummary& c : certs.value()) {
    auto fields = links::plain_fields(guard.conn(), c.cert_id);
    if (!fields) return as_export(fields.error());
    c.fields = std::move(fields).value();
    open_lock_sealed(c.fields, lock_key);
  }
  return ForExport{std::move(r).value(), std::move(certs).value()};
}

namespace {

// Runs `change` on the résumé `resume_id` in one transaction with its time stamp, and answers
// the résumé as it is afterwards.
template <class F>
CommandResult<Resume> change_resume(db::Database& db, const std::string& resume_id, F&& change) {
  // `change` is given the connection inside the open transaction and should do its work through
  // it, leaving stamp and commit to this function.
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
  // Looked up before `change` runs, so a missing résumé is answered as not found whatever the edit
  // would have done.
  if (auto found = rows::find_resume(conn, resume_id); !found) {
    return storage_or_missing(found.error(), "简历不存在");
  }
  // Returning here skips the commit, so a refusal from `change` may come even after it has written
  // something.
  if (auto s = change(conn); !s) return std::move(s).error();
  ZN_TRY(ErrorKind::Storage, rows::touch_resume(conn, resume_id, stamp));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  // The guard is still held, so no other call can step in between the commit and the answer.
  return read_back(conn, resume_id);
}

// The same for a change to one section, found by its id.
template <class F>
CommandResult<Resume> change_section(db::Database& db, const std::string& block_id, F&& change) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  db::Connection& conn = guard.conn();
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(conn));
  // `change` gets this loaded section and can check its type or kind as they are inside the
  // transaction. It is a copy in memory: what `change` alters in it reaches the table only if
  // written, and its resume_id must stay, as it is used below.
  auto block = blocks::find_block(conn, block_id);
  if (!block) return storage_or_missing(block.error(), "内容块不存在");
  if (auto s = change(conn, block.value()); !s) return std::move(s).error();
  ZN_TRY(ErrorKind::Storage, rows::touch_resume(conn, block.value().resume_id, stamp));
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return read_back(conn, block.value().resume_id);
}

// The same for a change to the entries of the section holding `entry_id`.
template <class F>
CommandResult<Resume> change_entries_of(db::Database& db, const std::string& entry_id, F&& change) {
  // The section is looked up under a guard of its own, which ends with the inner scope before
  // change_section takes another.
  std::string block_id;
  {
    auto guard = db.lock();
    auto found = blocks::block_of_entry(guard.conn(), entry_id);
    if (!found) return storage_or_missing(found.error(), "条目不存在");
    block_id = std::move(found).value();
  }
  return change_section(
      db, block_id, [&](db::Connection& conn, ResumeBlock& block) -> Status<AppError> {
        // Searched again because the entry may have been deleted or moved between the two guards.
        auto at = std::find_if(block.entries.begin(), block.entries.end(),
                               [&](const ResumeEntry& e) { return e.id == entry_id; });
        if (at == block.entries.end()) return AppError::not_found("条目不存在");
        // `change` edits the list in memory through the iterator. The whole list is written back
        // afterwards, so the order in the vector is the order stored.
        if (auto s = change(block.entries, at); !s) return s;
        ZN_TRY(ErrorKind::Storage,
               blocks::set_kind_and_entries(conn, block.id, block.kind, block.entries));
        return Unit{};
      });
}

// Moves the item at `from` to `to` (clamped into the list), keeping the others' order.
template <class T>
void move_item(std::vector<T>& items, size_t from, int32_t to) {
  // `items` must not be empty, or the upper bound of the clamp would be -1 and lie below the lower
  // one; `from` must be a valid index. The bounds are worked out in 64 bits so that the
  // subtraction is signed.
  const size_t target =
      static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(items.size()) - 1));
  T item = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  // The target is the place in the finished list. Moving B from 1 to 3 in A B C D first leaves A C
  // D and then gives A C D B. A target of 9 is clamped to 3 with the same result, and -1 moves B
  // to the front.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(target), std::move(item));
}

// Sort orders 0..n-1 in the sections' list order.
Status<AppError> renumber(db::Connection& conn, const std::vector<ResumeBlock>& sections) {
  // Expects the résumé's whole list; a section left out would keep its old number and could share
  // it with another.
  int32_t order = 0;
  for (const ResumeBlock& b : sections) {
    ZN_TRY(ErrorKind::Storage, blocks::set_sort_order(conn, b.id, order++));
  }
  return Unit{};
}

}  // namespace

CommandResult<Resume> find(db::Database& db, const std::string& resume_id) {
  auto guard = db.lock();
  return read_back(guard.conn(), resume_id);
}

CommandResult<Resume> set_header(db::Database& db, const std::string& resume_id,
                                 const ResumeHeader& header) {
  // The header is passed on as a whole, blank members included, so a caller must send all of it
  // and not just what changed.
  const ResumeHeader tidied = tidy(header);
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  if (auto s = rows::set_header(guard.conn(), resume_id, tidied, stamp); !s) {
    return storage_or_missing(s.error(), "简历不存在");
  }
  return read_back(guard.conn(), resume_id);
}

// Only proposes: nothing is written, and members already filled in are kept. An empty name is
// looked for in the 姓名 field of an identity card, an empty phone in the local account.
CommandResult<ResumeHeader> suggest_header(db::Database& db, const std::string& resume_id) {
  // Both account lookups work on the database itself, so they come before the guard is taken.
  ZN_TRY_ASSIGN(auto user, ErrorKind::Storage, account::local_user(db));
  ZN_TRY_ASSIGN(const auto lock_key, ErrorKind::Encryption, account::lock_key(db));
  auto guard = db.lock();
  ZN_TRY_ASSIGN(Resume r, ErrorKind::Storage, read_back(guard.conn(), resume_id));
  ResumeHeader proposal = r.header;
  if (proposal.name.empty()) {
    ZN_TRY_ASSIGN(
        auto name, ErrorKind::Storage,
        db::cert_field_value_repo::plain_value_on_preset(guard.conn(), "id-card", "姓名"));
    // While the app lock is on the stored name is sealed. One that does not open counts as absent,
    // so cipher text is never proposed as a name.
    if (name && lock_key) {
      auto plain = crypto::aes::decrypt(*name, *lock_key);
      name = plain ? std::optional(std::move(plain.value())) : std::nullopt;
    }
    if (name) proposal.name = trimmed(*name);
  }
  // There may be no local user; the phone then stays empty.
  if (proposal.phone.empty() && user) proposal.phone = user->phone;
  return proposal;
}

CommandResult<Resume> set_style(db::Database& db, const std::string& resume_id,
                                const ResumeStyle& style) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  if (auto s = rows::set_style(guard.conn(), resume_id, style, stamp); !s) {
    return storage_or_missing(s.error(), "简历不存在");
  }
  return read_back(guard.conn(), resume_id);
}

CommandResult<Resume> add_section(db::Database& db, const std::string& resume_id,
                                  const std::string& title, const std::string& kind) {
  const std::string title_text = trimmed(title);
  if (title_text.empty()) return AppError::storage("栏目标题不能为空");
  // The kind decides how the section is handled later: add_entry, for instance, refuses any that
  // is not "entries".
  if (kind != "text" && kind != "entries") return AppError::storage("栏目类型只能是文字或条目");
  return change_resume(db, resume_id, [&](db::Connection& conn) -> Status<AppError> {
    ZN_TRY_ASSIGN(auto sections, ErrorKind::Storage,
                  blocks::list_blocks_for_resume(conn, resume_id));
    // One past the last number and not the count, so the section lands at the end even when the
    // numbers have gaps: 0, 1, 5 gives 6. This relies on the list coming in sort order.
    int32_t order = sections.empty() ? 0 : sections.back().sort_order + 1;
    ZN_TRY(ErrorKind::Storage, blocks::insert_block(conn, ResumeBlock{.id = util::new_uuid(),
                                                                      .resume_id = resume_id,
                                                                      .block_type = kCustomSection,
                                                                      .title = title_text,
                                                                      .content_json = "",
                                                                      .sort_order = order,
                                                                      .is_visible = true,
                                                                      .kind = kind,
                                                                      .entries = {}}));
    return Unit{};
  });
}

// Built-in sections can be renamed too. Their block_type stays, and that is what the exports go
// by.
CommandResult<Resume> rename_section(db::Database& db, const std::string& block_id,
                                     const std::string& title) {
  const std::string title_text = trimmed(title);
  if (title_text.empty()) return AppError::storage("栏目标题不能为空");
  return change_section(db, block_id, [&](db::Connection& conn, ResumeBlock&) -> Status<AppError> {
    ZN_TRY(ErrorKind::Storage, blocks::set_title(conn, block_id, title_text));
    return Unit{};
  });
}

CommandResult<Resume> move_section(db::Database& db, const std::string& block_id,
                                   int32_t to_index) {
  return change_section(
      db, block_id, [&](db::Connection& conn, ResumeBlock& block) -> Status<AppError> {
        // Read inside the transaction, so the place counted is the current one. The list holds
        // hidden sections as well, and `to_index` counts them.
        ZN_TRY_ASSIGN(auto sections, ErrorKind::Storage,
                      blocks::list_blocks_for_resume(conn, block.resume_id));
        auto at = std::find_if(sections.begin(), sections.end(),
                               [&](const ResumeBlock& b) { return b.id == block_id; });
        move_item(sections, static_cast<size_t>(at - sections.begin()), to_index);
        // Moving one section shifts those between its old and new place, so all are numbered
        // again.
        return renumber(conn, sections);
      });
}

CommandResult<Resume> delete_section(db::Database& db, const std::string& block_id) {
  return change_section(db, block_id,
                        [&](db::Connection& conn, ResumeBlock& block) -> Status<AppError> {
                          // Tested on the stored section, within the transaction that would delete
                          // it.
                          if (block.block_type != kCustomSection) {
                            return AppError::storage("内置栏目不能删除，可以隐藏");
                          }
                          ZN_TRY(ErrorKind::Storage, blocks::delete_block(conn, block_id));
                          // Read after the delete, so that the numbering closes the gap: 0, 1, 3
                          // becomes 0, 1, 2.
                          ZN_TRY_ASSIGN(auto sections, ErrorKind::Storage,
                                        blocks::list_blocks_for_resume(conn, block.resume_id));
                          return renumber(conn, sections);
                        });
}

CommandResult<Resume> convert_section_to_entries(db::Database& db, const std::string& block_id) {
  return change_section(db, block_id,
                        [&](db::Connection& conn, ResumeBlock& block) -> Status<AppError> {
                          if (block.kind == "entries")
                            return AppError::storage("这个栏目已经是条目形式");
                          // The text becomes the first entry's bullets, one per line, and the
                          // section's text is emptied so nothing shows twice; the words themselves
                          // are all kept.
                          ResumeEntry first;
                          first.id = util::new_uuid();
                          // A view into the section's text, which stays unchanged while the loop
                          // runs.
                          std::string_view text = block.content_json;
                          while (!text.empty()) {
                            const size_t eol = text.find('\n');
                            // Lines are trimmed and blank ones left out: "Java\n\n  Go " gives the
                            // bullets "Java" and "Go".
                            std::string item = trimmed(text.substr(0, eol));
                            if (!item.empty()) first.bullets.push_back(std::move(item));
                            // The last line has no newline. Going on would wrap npos + 1 to 0 and
                            // repeat that line forever.
                            if (eol == std::string_view::npos) break;
                            text.remove_prefix(eol + 1);
                          }
                          // Entries the section already holds are kept behind the new one. A text
                          // without any words adds no entry, yet the section still changes its
                          // form.
                          std::vector<ResumeEntry> entries = block.entries;
                          if (!first.bullets.empty())
                            entries.insert(entries.begin(), std::move(first));
                          ZN_TRY(ErrorKind::Storage,
                                 blocks::set_kind_and_entries(conn, block_id, "entries", entries));
                          // Shares the transaction with the write above, so if this fails the
                          // entries are not committed either and the text stays as it was.
                          ZN_TRY(ErrorKind::Storage, blocks::set_content(conn, block_id, ""));
                          return Unit{};
                        });
}

CommandResult<Resume> add_entry(db::Database& db, const std::string& block_id,
                                const ResumeEntry& entry, std::optional<int32_t> index) {
  ResumeEntry stored = tidy(entry);
  // An entry put back by an undo keeps its id, unless some entry has it by now.
  if (stored.id.empty()) stored.id = util::new_uuid();
  return change_section(
      db, block_id, [&](db::Connection& conn, ResumeBlock& block) -> Status<AppError> {
        // document_of prints entries only for sections of this kind, so one added to a text
        // section would not show.
        if (block.kind != "entries") return AppError::storage("这个栏目不是条目形式");
        // Success means the id is in use, in whichever section, and a new one is made. Not found
        // is the good case; another error leaves the question open and stops the call.
        if (auto taken = blocks::block_of_entry(conn, stored.id); taken) {
          stored.id = util::new_uuid();
        } else if (!taken.error().not_found()) {
          return AppError::from(ErrorKind::Storage, taken.error());
        }
        // The upper bound is the size itself, since an insert may go behind the last entry: with
        // three entries an index of 10 becomes 3, -1 becomes 0, and no index appends.
        const size_t at = index ? static_cast<size_t>(std::clamp<int64_t>(
                                      *index, 0, static_cast<int64_t>(block.entries.size())))
                                : block.entries.size();
        block.entries.insert(block.entries.begin() + static_cast<std::ptrdiff_t>(at), stored);
        ZN_TRY(ErrorKind::Storage,
               blocks::set_kind_and_entries(conn, block_id, block.kind, block.entries));
        return Unit{};
      });
}

CommandResult<Resume> update_entry(db::Database& db, const std::string& entry_id,
                                   const ResumeEntry& entry) {
  ResumeEntry stored = tidy(entry);
  // The id asked for wins over the one inside `entry`, so an update can never give the entry
  // another identity.
  stored.id = entry_id;
  return change_entries_of(db, entry_id,
                           [&](std::vector<ResumeEntry>&, auto at) -> Status<AppError> {
                             *at = stored;
                             return Unit{};
                           });
}

CommandResult<Resume> move_entry(db::Database& db, const std::string& entry_id, int32_t to_index) {
  return change_entries_of(
      db, entry_id, [&](std::vector<ResumeEntry>& entries, auto at) -> Status<AppError> {
        // An entry was found, so the list is not empty, as move_item requires. The move stays
        // within the entry's own section.
        move_item(entries, static_cast<size_t>(at - entries.begin()), to_index);
        return Unit{};
      });
}

CommandResult<Resume> delete_entry(db::Database& db, const std::string& entry_id) {
  return change_entries_of(db, entry_id,
                           [&](std::vector<ResumeEntry>& entries, auto at) -> Status<AppError> {
                             // Deleting the last entry leaves an empty list; the section stays in
                             // entry form, since its kind is written back unchanged.
                             entries.erase(at);
                             return Unit{};
                           });
}

CommandResult<std::vector<ResumeCertField>> list_cert_fields(db::Database& db,
                                                             const std::string& resume_id,
                                                             const std::string& cert_id) {
  auto guard = db.lock();
  // The values are not returned, only names and whether each is shown, so the app lock key is not
  // needed here.
  ZN_TRY_ASSIGN(auto linked, ErrorKind::Storage, linked_with_fields(guard.conn(), resume_id));
  for (const auto& [cert, shown] : linked) {
    if (cert.cert_id != cert_id) continue;
    std::vector<ResumeCertField> out;
    for (const LinkedCertSummary::Field& f : cert.fields) {
      // Reflects the defaults as long as the person has made no choice, so the page starts from
      // what the résumé shows now.
      const bool chosen = std::find(shown.begin(), shown.end(), f.field_id) != shown.end();
      out.push_back(ResumeCertField{f.field_id, f.name, chosen});
    }
    return out;
  }
  // Reached when the certificate is not among the live linked ones of this résumé.
  return AppError::not_found("这份简历没有关联这个证书");
}

CommandResult<Resume> set_cert_fields(db::Database& db, const std::string& resume_id,
                                      const std::string& cert_id,
                                      const std::vector<std::string>& field_ids) {
  return change_resume(db, resume_id, [&](db::Connection& conn) -> Status<AppError> {
    // Loaded inside the transaction, so the choice is checked against the fields the certificate
    // has at this moment.
    ZN_TRY_ASSIGN(auto linked, ErrorKind::Storage, linked_with_fields(conn, resume_id));
    auto it = std::find_if(linked.begin(), linked.end(),
                           [&](const auto& l) { return l.first.cert_id == cert_id; });
    if (it == linked.end()) return AppError::not_found("这份简历没有关联这个证书");
    // Only plain fields of this certificate may be chosen, kept in the type's order.
    std::vector<std::string> kept;
    for (const LinkedCertSummary::Field& f : it->first.fields) {
      if (std::find(field_ids.begin(), field_ids.end(), f.field_id) != field_ids.end()) {
        kept.push_back(f.field_id);
      }
    }
    // An id that matched no field makes the counts differ and refuses the whole choice. An id
    // given twice does so as well: two ids for one field keep one, and 1 is not 2. An empty choice
    // passes and is stored like any other.
    if (kept.size() != field_ids.size()) {
      return AppError::storage("只能选择这个证书未加密且已填写的字段");
    }
    ZN_TRY(ErrorKind::Storage, links::set_chosen_fields(conn, resume_id, cert_id, kept));
    return Unit{};
  });
}

// Gathers all that a built document needs in one call: the résumé, the certificates narrowed to
// their shown fields, and the photo's bytes. Unlike for_export, the values not shown are not
// handed on.
CommandResult<ForDocument> for_document(db::Database& db, const std::filesystem::path& data_dir,
                                        const std::string& resume_id) {
  ZN_TRY_ASSIGN(const auto lock_key, ErrorKind::Encryption, account::lock_key(db));
  auto guard = db.lock();
  ZN_TRY_ASSIGN(Resume r, ErrorKind::Export, read_back(guard.conn(), resume_id));
  ZN_TRY_ASSIGN(auto linked, ErrorKind::Export, linked_with_fields(guard.conn(), resume_id));
  ForDocument doc{std::move(r), {}, {}};
  for (auto& [cert, shown] : linked) {
    // Opened before the filter below, so a value that does not open is missing from the document
    // even when its field was chosen.
    open_lock_sealed(cert.fields, lock_key);
    ShownCert c{.type_name = cert.type_name,
                .identity = exporting::is_identity_document(cert),
                .fields = {}};
    for (const LinkedCertSummary::Field& f : cert.fields) {
      // Goes through the certificate's own fields, so they print in its order, and an id in
      // `shown` that no longer has a field is passed over.
      if (std::find(shown.begin(), shown.end(), f.field_id) != shown.end()) {
        c.fields.push_back(f);
      }
    }
    doc.certs.push_back(std::move(c));
  }
  ZN_TRY_ASSIGN(auto photo, ErrorKind::Export, rows::photo_path(guard.conn(), resume_id));
  // An empty name means the résumé has no photo, so no file is read.
  if (!photo.empty()) {
    auto bytes = images::read_portrait(data_dir, photo);
    // A photo file that went missing leaves the résumé without a photo rather than unprintable.
    if (bytes) doc.photo_png = std::move(bytes).value();
  }
  return doc;
}

// Works in three stages: the bytes are checked, a new portrait file is made without holding the
// guard, and then the row is switched to it. The new file has its own name, so the old photo stays
// whole until the row no longer names it.
CommandResult<Resume> set_photo(db::Database& db, const std::filesystem::path& data_dir,
                                const images::PictureDecoder& decoder, const std::string& resume_id,
                                std::span<const uint8_t> bytes, const ImageCrop& crop) {
  // Gives a refusal when something is wrong and nothing when the bytes pass. Its reason is mapped
  // to separate error kinds, so a page can tell a picture that is too large from a file that is no
  // picture.
  if (auto refusal = images::check_bytes(bytes)) {
    if (refusal->refusal == images::Refusal::TooLarge)
      return AppError{ErrorKind::TooLarge, refusal->text};
    if (refusal->refusal == images::Refusal::NotAnImage) {
      return AppError{ErrorKind::NotAnImage, refusal->text};
    }
    return AppError::image(refusal->text);
  }
  auto checked = images::check_picture(bytes);
  if (!checked) return AppError::image(checked.error().text);
  {
    // Refused before the helper runs when the résumé is not there.
    auto guard = db.lock();
    // This guard ends with the scope, leaving the database free while the helper decodes. The
    // résumé may be deleted meanwhile, so set_photo_path below has to be checked again.
    if (auto r = rows::find_resume(guard.conn(), resume_id); !r) {
      return storage_or_missing(r.error(), "简历不存在");
    }
  }
  constexpr int32_t kMaxCoordinate = 1'000'000;
  // Compares with a fixed limit and not with the picture's own size.
  if (crop.x > kMaxCoordinate || crop.y > kMaxCoordinate || crop.width > kMaxCoordinate ||
      crop.height > kMaxCoordinate) {
    return AppError::image("裁剪区域超出图片");
  }
  auto portrait = images::decode_portrait(decoder, bytes, crop.x, crop.y, crop.width, crop.height);
  if (!portrait) return AppError::image(portrait.error().text);
  const std::string name = images::new_portrait_name();
  // Written before the row names it, so the row never points to a file that is not there yet.
  ZN_TRY(ErrorKind::Storage, images::write_portrait(data_dir, name, portrait.value().bytes));

  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // Read under the same guard as the switch, so it is the very name being replaced. If this read
  // fails the photo is still changed and the old file is left in place.
  auto old = rows::photo_path(guard.conn(), resume_id);
  // On failure no row will name the new file, so it is removed again before the error is returned.
  if (auto s = rows::set_photo_path(guard.conn(), resume_id, name, stamp); !s) {
    (void)images::remove_portrait(data_dir, name);
    return storage_or_missing(s.error(), "简历不存在");
  }
  // Comes after the row has let go of the old file. A failed removal is ignored, because the new
  // photo is already in place.
  if (old && !old.value().empty()) (void)images::remove_portrait(data_dir, old.value());
  return read_back(guard.conn(), resume_id);
}

CommandResult<std::optional<ResumePhoto>> get_photo(db::Database& db,
                                                    const std::filesystem::path& data_dir,
                                                    const std::string& resume_id) {
  std::string name;
  {
    // Held just for the lookup; the file is read after the guard has ended.
    auto guard = db.lock();
    auto found = rows::photo_path(guard.conn(), resume_id);
    if (!found) return storage_or_missing(found.error(), "简历不存在");
    name = std::move(found).value();
  }
  // Having no photo is an ordinary answer and not an error.
  if (name.empty()) return std::optional<ResumePhoto>{};
  // Unlike for_document, which goes on without the photo, a file that cannot be read is reported
  // here.
  ZN_TRY_ASSIGN(auto bytes, ErrorKind::Image, images::read_portrait(data_dir, name));
  return std::optional<ResumePhoto>{
      ResumePhoto{"data:image/png;base64," + util::base64::encode(bytes)}};
}

CommandResult<Resume> remove_photo(db::Database& db, const std::filesystem::path& data_dir,
                                   const std::string& resume_id) {
  const std::string stamp = util::now_stamp();
  auto guard = db.lock();
  // The name must be read before the row is cleared, or the file to remove would no longer be
  // known.
  auto old = rows::photo_path(guard.conn(), resume_id);
  if (!old) return storage_or_missing(old.error(), "简历不存在");
  // The row is cleared before the file goes. Stopping in between leaves a file no row names, and
  // not a row that names a missing file.
  ZN_TRY(ErrorKind::Storage, rows::set_photo_path(guard.conn(), resume_id, "", stamp));
  if (!old.value().empty()) (void)images::remove_portrait(data_dir, old.value());
  return read_back(guard.conn(), resume_id);
}

}  // namespace services::resumes
