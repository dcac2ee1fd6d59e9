/*
 * Looks up, creates, renames and removes types, and stores or clears the field definitions under
 * them. Functions that run several statements stop at the first error and leave the earlier ones
 * in effect, so the caller's transaction has to make them all-or-nothing.
 */
#include "db/cert_repo.hpp"
#include "db/row.hpp"
#include "util/ids.hpp"

namespace db::cert_repo {

Result<std::optional<TypeRow>> find_type_row(Connection& conn, const std::string& type_id) {
  auto stmt = conn.query("SELECT icon, is_preset, created_at FROM cert_type WHERE id = ?1",
                         {std::string_view(type_id)});
  if (!stmt) return stmt.error();
  return read_optional(stmt.value(), [](Row& r) {
    return TypeRow{r.text(0), r.boolean(1), r.text(2)};
  });
}

Status<> insert_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp) {
  return conn.execute(
      "INSERT INTO cert_type (id, name, icon, is_preset, created_at, updated_at) "
      "VALUES (?1, ?2, '', 0, ?3, ?3)",
      {std::string_view(id), std::string_view(name), std::string_view(stamp)});
}

Status<> rename_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp) {
  return conn.execute("UPDATE cert_type SET name = ?1, updated_at = ?2 WHERE id = ?3",
                      {std::string_view(name), std::string_view(stamp), std::string_view(id)});
}

Status<> insert_fields(Connection& conn, const std::string& type_id,
                       const std::vector<CertFieldDef>& fields) {
  int64_t position = 0;
  // The position comes from the list and not from f.sort_order: three fields are passed on with 0,
  // 1 and 2 whatever they held before. An empty list succeeds without writing.
  for (const CertFieldDef& f : fields) {
    if (auto s = insert_field(conn, type_id, f, position++); !s) return s;
  }
  return Unit{};
}

Status<> delete_fields_of_type(Connection& conn, const std::string& type_id) {
  return conn.execute("DELETE FROM cert_field WHERE type_id = ?1", {std::string_view(type_id)});
}

Status<> delete_user_type(Connection& conn, const std::string& type_id) {
  // Records go first because cert_field_value.field_id refers to cert_field without a cascade.
  // Deleting the records cascades to their values, which frees the fields for the next step.
  if (auto s =
          conn.execute("DELETE FROM cert_instance WHERE type_id = ?1", {std::string_view(type_id)});
      !s) {
    return s;
  }
  if (auto s = delete_fields_of_type(conn, type_id); !s) return s;
  // The preset test guards this statement alone; the two deletes above apply to presets as well.
  return conn.execute("DELETE FROM cert_type WHERE id = ?1 AND is_preset = 0",
                      {std::string_view(type_id)});
}

}  // namespace db::cert_repo
