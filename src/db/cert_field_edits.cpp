// Editing one field definition in place, and the stored values that hang off it. Used when a
// type that already has certificates is edited: its fields keep their ids, so values stay attached.
#include "db/cert_repo.hpp"
#include "db/field_aliases.hpp"
#include "db/row.hpp"
#include "util/ids.hpp"

namespace db::cert_repo {

// Neither f.id nor f.sort_order is read: the row gets a fresh id and the given position. The new
// id is not returned, so a caller that needs it has to list the fields again.
Status<> insert_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position) {
  // Needs a name of its own, because the parameters hold only a view of it until execute returns.
  const std::string id = util::new_uuid();
  return conn.execute(
      "INSERT INTO cert_field (id, type_id, field_name, field_type, options_json, sort_order, "
      "is_encrypted, aliases_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {std::string_view(id), std::string_view(type_id), std::string_view(f.field_name),
       std::string_view(f.field_type), text_or_null(f.options_json), position,
       int64_t{f.is_encrypted ? 1 : 0}, aliases_to_column(f.aliases, f.field_name)});
}

// Changes the definition alone. When is_encrypted flips, the stored values keep their old form and
// flag until each is rewritten through store_value_text.
Status<> update_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position) {
  // Parameters bind by number, not by place in the SQL: aliases_json is ?8 because it comes last
  // in the list, while ?6 and ?7 are the ids in the WHERE clause. Matching both means a field id
  // of another type changes no row.
  return conn.execute(
      "UPDATE cert_field SET field_name = ?1, field_type = ?2, options_json = ?3, sort_order = ?4, "
      "is_encrypted = ?5, aliases_json = ?8 WHERE id = ?6 AND type_id = ?7",
      {std::string_view(f.field_name), std::string_view(f.field_type), text_or_null(f.options_json),
       position, int64_t{f.is_encrypted ? 1 : 0}, std::string_view(f.id), std::string_view(type_id),
       aliases_to_column(f.aliases, f.field_name)});
}

Status<> delete_field(Connection& conn, const std::string& field_id) {
  return conn.execute("DELETE FROM cert_field WHERE id = ?1", {std::string_view(field_id)});
}

Status<> delete_values_of_field(Connection& conn, const std::string& field_id) {
  return conn.execute("DELETE FROM cert_field_value WHERE field_id = ?1",
                      {std::string_view(field_id)});
}

// A value counts when it has text or an encrypted_value. Of three rows holding NULL, '' and 'abc',
// none with an encrypted_value, the result is 1.
Result<int64_t> count_values_of_field(Connection& conn, const std::string& field_id) {
  auto stmt = conn.query(
      "SELECT count(*) FROM cert_field_value WHERE field_id = ?1 "
      "AND (coalesce(value_text, '') <> '' OR encrypted_value IS NOT NULL)",
      {std::string_view(field_id)});
  if (!stmt) return stmt.error();
  // An aggregate without GROUP BY yields one row even when nothing matches, so a field without
  // values reads as 0, not as a missing row.
  auto counted = read_one(stmt.value(), [](Row& r) { return int64_t{r.int32(0)}; });
  if (!counted) return counted.error();
  return counted.value();
}

// Applies no filter for empty text, so the list can be longer than count_values_of_field reports.
Result<std::vector<CertFieldValue>> list_values_of_field(Connection& conn,
                                                         const std::string& field_id) {
  auto stmt = conn.query(
      "SELECT id, field_id, value_text, is_encrypted FROM cert_field_value WHERE field_id = ?1",
      {std::string_view(field_id)});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) {
    return CertFieldValue{r.text(0), r.text(1), r.text(2), r.boolean(3)};
  });
}

// Text and flag change in one statement, so a reader cannot see new text beside the old flag. The
// text must already match `encrypted`; nothing is converted here.
Status<> store_value_text(Connection& conn, const std::string& value_id, const std::string& text,
                          bool encrypted) {
  return conn.execute(
      "UPDATE cert_field_value SET value_text = ?1, is_encrypted = ?2 WHERE id = ?3",
      {std::string_view(text), int64_t{encrypted ? 1 : 0}, std::string_view(value_id)});
}

}  // namespace db::cert_repo
