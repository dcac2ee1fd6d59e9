/*
 * Maps rows of resume_block to ResumeBlock and back, one SQL statement to an operation. Reads
 * share one column list and one row reader, which must agree on column positions. Entries travel
 * as JSON text in entries_json, written whole and read back entry by entry. Changes to an existing
 * section check the connection's change count, so an id that matches no row comes back as
 * no_rows() instead of a silent success.
 */
#include "db/resume_block_repo.hpp"

#include "db/row.hpp"
#include "models/json_forms.hpp"

namespace db::resume_block_repo {
namespace {

// read_block reads these by position, from id at 0 to entries_json at 8, so a column inserted in
// the middle shifts every index after it.
constexpr const char* kSelect =
    "SELECT id, resume_id, block_type, title, content_json, sort_order, is_visible, kind, "
    "entries_json FROM resume_block";

// Entries as stored; one that does not read is left out rather than failing the résumé.
std::vector<ResumeEntry> stored_entries(std::string_view text) {
  std::vector<ResumeEntry> out;
  // With exceptions turned off, bad JSON becomes a discarded value, which is not an array;
  // malformed text and a stored object both end as an empty list.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& item : j) {
    auto e = resume_entry_from_json(item);
    if (e) out.push_back(std::move(e).value());
  }
  return out;
}

// Any stored kind other than "entries" reads as "text", so callers see just these two. A failing
// column still lets the struct be built from empty values; the read helpers then drop it and
// return the Row's error.
ResumeBlock read_block(Row& r) {
  return ResumeBlock{
      .id = r.text(0),
      .resume_id = r.text(1),
      .block_type = r.text(2),
      .title = r.text(3),
      .content_json = r.text(4),
      .sort_order = r.int32(5),
      .is_visible = r.boolean(6),
      .kind = r.text(7) == "entries" ? "entries" : "text",
      .entries = stored_entries(r.text_view(8)),
  };
}

// Call it directly on the result of execute, before another statement replaces the change count.
// SQLite counts a matched row even when the new value equals the old one, so zero means the id was
// not found.
Status<> changed_one(Connection& conn, Status<> s) {
  if (!s) return s;
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

}  // namespace

Result<std::vector<ResumeBlock>> list_blocks_for_resume(Connection& conn,
                                                        const std::string& resume_id) {
  // A résumé without sections gives an empty list, not no_rows().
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
  const std::string entries = record_form::write(b.entries).dump();
  return conn.execute(
      "INSERT INTO resume_block (id, resume_id, block_type, title, content_json, sort_order, "
      "is_visible, kind, entries_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {b.id, b.resume_id, b.block_type, b.title, b.content_json, int64_t{b.sort_order},
       int64_t{b.is_visible ? 1 : 0}, b.kind, entries});
}

Status<> set_title(Connection& conn, const std::string& block_id, const std::string& title) {
  return changed_one(
      conn, conn.execute("UPDATE resume_block SET title = ?1 WHERE id = ?2", {title, block_id}));
}

Status<> set_sort_order(Connection& conn, const std::string& block_id, int32_t order) {
  return changed_one(conn, conn.execute("UPDATE resume_block SET sort_order = ?1 WHERE id = ?2",
                                        {int64_t{order}, block_id}));
}

// Replaces the whole list rather than merging into it. Kind and entries change in one statement,
// so neither is stored without the other; content_json stays as it was.
Status<> set_kind_and_entries(Connection& conn, const std::string& block_id,
                              const std::string& kind, const std::vector<ResumeEntry>& entries) {
  const std::string text = record_form::write(entries).dump();
  return changed_one(
      conn, conn.execute("UPDATE resume_block SET kind = ?1, entries_json = ?2 WHERE id = ?3",
                         {kind, text, block_id}));
}

Status<> delete_block(Connection& conn, const std::string& block_id) {
  return changed_one(conn, conn.execute("DELETE FROM resume_block WHERE id = ?1", {block_id}));
}

Result<std::string> block_of_entry(Connection& conn, const std::string& entry_id) {
  // json_each turns each section's array into one row per entry, so a section with entries "a" and
  // "b" gives two rows and a search for "b" returns that section's id. The CASE swaps malformed
  // text for an empty array, because json_each would raise an error on it and fail the search for
  // every section.
  auto stmt = conn.query(
      "SELECT b.id FROM resume_block b, json_each(CASE WHEN json_valid(b.entries_json) "
      "THEN b.entries_json ELSE '[]' END) e "
      "WHERE json_extract(e.value, '$.id') = ?1 LIMIT 1",
      {entry_id});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.text(0); });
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

// Hiding only flips the flag: list_blocks_for_resume still returns hidden sections, and callers
// must look at is_visible themselves.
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
