/*
 * Converts between CertFieldDef and the rows that define a certificate type's fields. Lists of
 * names under which a field is also known are packed into one column on the way in and unpacked on
 * the way out. Row ids are made here on insert, while the order of fields comes from the position
 * the caller passes, not from the definition's own sort_order. Errors from the connection are
 * handed straight back, so a sequence of edits has to be rolled back by the caller when one step
 * fails.
 */
#include "db/cert_field_repo.hpp"

#include "db/field_aliases.hpp"
#include "db/row.hpp"
#include "util/ids.hpp"

namespace db::cert_field_repo {

// A type without fields, or an unknown type id, gives an empty list and no error.
Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id) {
  auto stmt = conn.query(
      "SELECT id, field_name, field_type, options_json, sort_order, is_encrypted, aliases_json "
      "FROM cert_field WHERE type_id = ?1 ORDER BY sort_order",
      {std::string_view(type_id)});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) {
    // The numbers are places in the SELECT list above, so adding or moving a column there means
    // renumbering here.
    return CertFieldDef{
        .id = r.text(0),
        .field_name = r.text(1),
        .field_type = r.text(2),
        .options_json = r.text_or_null(3),
        .sort_order = r.int32(4),
        .is_encrypted = r.boolean(5),
        .aliases = aliases_from_column(r.text_or_null(6)),
    };
  });
}

Result<std::vector<std::string>> encrypted_field_ids(Connection& conn) {
  // Any non-zero flag counts as encrypted, the same test is_encrypted applies to a single field.
  auto stmt = conn.query("SELECT id FROM cert_field WHERE is_encrypted <> 0");
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return r.text(0); });
}

Status<> insert_fields(Connection& conn, const std::string& type_id,
                       const std::vector<CertFieldDef>& fields) {
  int64_t position = 0;
  for (const CertFieldDef& f : fields) {
    // Stops at the first failure with the earlier rows already inserted; only the caller's
    // rollback removes them. If the third of five fields fails, positions 0 and 1 have been
    // written.
    if (auto s = insert_field(conn, type_id, f, position++); !s) return s;
  }
  return Unit{};
}

Status<> insert_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position) {
  const std::string id = util::new_uuid();
  return conn.execute(
      "INSERT INTO cert_field (id, type_id, field_name, field_type, options_json, sort_order, "
      "is_encrypted, aliases_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {std::string_view(id), std::string_view(type_id), std::string_view(f.field_name),
       std::string_view(f.field_type), text_or_null(f.options_json), position,
       int64_t{f.is_encrypted ? 1 : 0}, aliases_to_column(f.aliases, f.field_name)});
}

// f.id selects the row and must belong to type_id. The position argument is stored, and
// f.sort_order is ignored.
Status<> update_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position) {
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

Status<> delete_fields_of_type(Connection& conn, const std::string& type_id) {
  return conn.execute("DELETE FROM cert_field WHERE type_id = ?1", {std::string_view(type_id)});
}

// The result has two layers: testing it only tells whether the query worked. The optional inside
// must be checked before the flag is used, or an unknown field is mistaken for an encrypted or a
// plain one.
Result<std::optional<bool>> is_encrypted(Connection& conn, const std::string& field_id) {
  auto stmt =
      conn.query("SELECT is_encrypted FROM cert_field WHERE id = ?1", {std::string_view(field_id)});
  if (!stmt) return stmt.error();
  return read_optional(stmt.value(), [](Row& r) { return r.int32(0) != 0; });
}

}  // namespace db::cert_field_repo
