/*
 * Reads and writes the rows of cert_type with one SQL statement per function, except that the full
 * listing also fetches each type's fields through cert_field_repo. Nothing here locks or opens a
 * transaction. The two time stamps carry meaning beyond display: they are equal on insert,
 * renaming moves only updated_at, and the search for untouched presets compares them.
 */
#include "db/cert_type_repo.hpp"

#include "db/cert_field_repo.hpp"
#include "db/row.hpp"

namespace db::cert_type_repo {

Result<std::vector<CertType>> list_cert_types(Connection& conn) {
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
  for (CertType& t : types) {
    auto fields = cert_field_repo::list_fields_for_type(conn, t.id);
    if (!fields) return fields.error();
    t.fields = std::move(fields.value());
  }
  return types;
}

// An unknown id gives an empty optional, not an error, so callers must test both the result and
// the optional inside it.
Result<std::optional<TypeRow>> find_type_row(Connection& conn, const std::string& type_id) {
  auto stmt = conn.query("SELECT icon, is_preset, created_at FROM cert_type WHERE id = ?1",
                         {std::string_view(type_id)});
  if (!stmt) return stmt.error();
  return read_optional(stmt.value(), [](Row& r) {
    return TypeRow{r.text(0), r.boolean(1), r.text(2)};
  });
}

Result<std::string> type_name(Connection& conn, const std::string& type_id) {
  auto stmt = conn.query("SELECT name FROM cert_type WHERE id = ?1", {std::string_view(type_id)});
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.text(0); });
}

Status<> insert_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp) {
  // ?3 fills both created_at and updated_at, so a new row starts with the two equal. The 0 marks
  // it as user-made.
  return conn.execute(
      "INSERT INTO cert_type (id, name, icon, is_preset, created_at, updated_at) "
      "VALUES (?1, ?2, '', 0, ?3, ?3)",
      {std::string_view(id), std::string_view(name), std::string_view(stamp)});
}

Status<> rename_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp) {
  // An id that matches no row still counts as success; conn.changes() tells the two cases apart.
  return conn.execute("UPDATE cert_type SET name = ?1, updated_at = ?2 WHERE id = ?3",
                      {std::string_view(name), std::string_view(stamp), std::string_view(id)});
}

// cert_instance.type_id refers to cert_type without a cascade, so with foreign keys on this fails
// while a record of the type remains. A preset is skipped without an error.
Status<> delete_user_type(Connection& conn, const std::string& type_id) {
  return conn.execute("DELETE FROM cert_type WHERE id = ?1 AND is_preset = 0",
                      {std::string_view(type_id)});
}

Status<> delete_type_row(Connection& conn, const std::string& type_id) {
  return conn.execute("DELETE FROM cert_type WHERE id = ?1", {std::string_view(type_id)});
}

Result<std::vector<PresetRef>> untouched_unused_presets(Connection& conn) {
  // The subquery does not look at is_deleted, so a preset whose only record is marked deleted
  // still counts as used.
  auto stmt = conn.query(
      "SELECT t.id, t.icon FROM cert_type t WHERE t.is_preset != 0 "
      "AND t.created_at = t.updated_at "
      "AND NOT EXISTS (SELECT 1 FROM cert_instance c WHERE c.type_id = t.id)");
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return PresetRef{r.text(0), r.text(1)}; });
}

}  // namespace db::cert_type_repo
