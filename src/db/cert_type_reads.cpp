#include "db/cert_repo.hpp"

namespace db::cert_repo {

Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id) {
  auto stmt = conn.prepare(
      "SELECT id, field_name, field_type, options_json, sort_order, is_encrypted FROM cert_field "
      "WHERE type_id = ?1 ORDER BY sort_order");
  if (!stmt) return stmt.error();
  Statement& s = stmt.value();
  if (auto b = s.bind_all({std::string_view(type_id)}); !b) return b.error();
  std::vector<CertFieldDef> fields;
  for (;;) {
    auto row = s.step();
    if (!row) return row.error();
    if (!row.value()) break;
    if (s.is_null(0) || s.is_null(1) || s.is_null(2)) {
      return Error{"unexpected NULL in a text column of cert_field"};
    }
    fields.push_back(CertFieldDef{
        .id = s.text(0),
        .field_name = s.text(1),
        .field_type = s.text(2),
        .options_json = s.text_or_null(3),
        .sort_order = static_cast<int32_t>(s.int64(4)),
        .is_encrypted = s.boolean(5),
    });
  }
  return fields;
}

Result<std::vector<CertType>> list_cert_types(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  auto stmt = conn.prepare(
      "SELECT id, name, icon, is_preset, created_at, updated_at FROM cert_type "
      "ORDER BY is_preset DESC, name ASC");
  if (!stmt) return stmt.error();
  Statement& s = stmt.value();
  std::vector<CertType> types;
  for (;;) {
    auto row = s.step();
    if (!row) return row.error();
    if (!row.value()) break;
    for (int col : {0, 1, 2, 4, 5}) {
      if (s.is_null(col)) return Error{"unexpected NULL in a text column of cert_type"};
    }
    types.push_back(CertType{
        .id = s.text(0),
        .name = s.text(1),
        .icon = s.text(2),
        .is_preset = s.boolean(3),
        .fields = {},
        .created_at = s.text(4),
        .updated_at = s.text(5),
    });
  }
  for (CertType& t : types) {
    auto fields = list_fields_for_type(conn, t.id);
    if (!fields) return fields.error();
    t.fields = std::move(fields.value());
  }
  return types;
}

}  // namespace db::cert_repo
