/*
 * Reads type definitions and their fields from cert_type and cert_field. Each function runs a
 * query, turns its rows into records through a lambda and passes the first error on unchanged.
 * Listing the types takes the database lock first, then reuses the per-type field read on the
 * guard's connection.
 */
#include "db/cert_repo.hpp"
#include "db/field_aliases.hpp"
#include "db/row.hpp"

namespace db::cert_repo {

Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id) {
  auto stmt = conn.query(
      "SELECT id, field_name, field_type, options_json, sort_order, is_encrypted, aliases_json "
      "FROM cert_field WHERE type_id = ?1 ORDER BY sort_order",
      {std::string_view(type_id)});
  if (!stmt) return stmt.error();
  // The numbers given to the Row are positions in the SELECT list, so both must change together.
  return read_all(stmt.value(), [](Row& r) {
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
  auto stmt = conn.query("SELECT id FROM cert_field WHERE is_encrypted <> 0");
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return r.text(0); });
}

Result<std::vector<CertType>> list_cert_types(Database& database) {
  // The caller must not hold this lock already; the guard is declared first so that it outlives
  // the statement using its connection.
  auto guard = database.lock();
  Connection& conn = guard.conn();
  auto stmt = conn.query(
      "SELECT id, name, icon, is_preset, created_at, updated_at FROM cert_type "
      "ORDER BY is_preset DESC, name ASC");
  if (!stmt) return stmt.error();
  auto listed = read_all(stmt.value(), [](Row& r) {
    return CertType{
        .id = r.text(0),
        .name = r.text(1),
        .icon = r.text(2),
        .is_preset = r.boolean(3),
        .fields = {},
        .created_at = r.text(4),
        .updated_at = r.text(5),
    };
  });
  if (!listed) return listed.error();
  std::vector<CertType> types = std::move(listed).value();
  // One further query per type: 12 types make 13 queries under the one lock. An error on any type
  // drops the whole list.
  for (CertType& t : types) {
    auto fields = list_fields_for_type(conn, t.id);
    if (!fields) return fields.error();
    t.fields = std::move(fields.value());
  }
  return types;
}

}  // namespace db::cert_repo
