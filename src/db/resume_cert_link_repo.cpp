/*
 * Keeps the links between résumés and certificates and collects what can be shown for them.
 * linked_certs gives the certificates without values, plain_fields the readable values of one
 * certificate, and chosen_fields the field ids picked for one link. Nothing here applies that
 * choice to the values; the caller can match the two through the field_id that each plain value
 * carries.
 */
#include "db/resume_cert_link_repo.hpp"

#include <nlohmann/json.hpp>

#include "db/row.hpp"

namespace db::resume_cert_link_repo {

// Reads the link table alone, so unlike linked_certs it also returns certificates marked deleted,
// and in no promised order.
Result<std::vector<std::string>> linked_cert_ids(Connection& conn, const std::string& resume_id) {
  auto stmt = conn.query("SELECT cert_id FROM resume_cert_link WHERE resume_id = ?1", {resume_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return r.text(0); });
}

Status<> insert_link(Connection& conn, const std::string& link_id, const std::string& resume_id,
                     const std::string& cert_id) {
  // field_ids_json is not named here, so a new link starts with that column's default.
  return conn.execute("INSERT INTO resume_cert_link (id, resume_id, cert_id) VALUES (?1, ?2, ?3)",
                      {link_id, resume_id, cert_id});
}

Status<> delete_link(Connection& conn, const std::string& resume_id, const std::string& cert_id) {
  return conn.execute("DELETE FROM resume_cert_link WHERE resume_id = ?1 AND cert_id = ?2",
                      {resume_id, cert_id});
}

Result<std::vector<LinkedCertSummary>> linked_certs(Connection& conn,
                                                    const std::string& resume_id) {
  // The rowid stands for the order of linking. A certificate marked deleted is filtered out while
  // its link row stays, so it would reappear if the flag were cleared.
  auto stmt = conn.query(
      "SELECT i.id, i.name, t.name, t.icon, t.is_preset FROM resume_cert_link l "
      "JOIN cert_instance i ON i.id = l.cert_id JOIN cert_type t ON t.id = i.type_id "
      "WHERE l.resume_id = ?1 AND i.is_deleted = 0 ORDER BY l.rowid",
      {resume_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) {
    return LinkedCertSummary{.cert_id = r.text(0),
                             .name = r.text(1),
                             .type_name = r.text(2),
                             .fields = {},
                             .type_icon = r.text(3),
                             .type_is_preset = r.boolean(4)};
  });
}

Result<std::vector<LinkedCertSummary::Field>> plain_fields(Connection& conn,
                                                           const std::string& cert_id) {
  // A value counts as plain only when neither it nor its field definition is marked encrypted,
  // so a value left over from a change of the field never reaches an export.
  auto stmt = conn.query(
      "SELECT f.field_name, v.value_text, f.id FROM cert_field_value v "
      "JOIN cert_field f ON f.id = v.field_id "
      "WHERE v.instance_id = ?1 AND v.is_encrypted = 0 AND f.is_encrypted = 0 "
      "AND v.encrypted_value IS NULL AND v.value_text <> '' ORDER BY f.sort_order",
      {cert_id});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) {
    return LinkedCertSummary::Field{.name = r.text(0), .value = r.text(1), .field_id = r.text(2)};
  });
}

}  // namespace db::resume_cert_link_repo

namespace db::resume_cert_link_repo {

Result<std::optional<std::vector<std::string>>> chosen_fields(Connection& conn,
                                                              const std::string& resume_id,
                                                              const std::string& cert_id) {
  auto stmt = conn.query(
      "SELECT field_ids_json FROM resume_cert_link WHERE resume_id = ?1 AND cert_id = ?2",
      {resume_id, cert_id});
  if (!stmt) return stmt.error();
  // The row type is itself an optional, which keeps two cases apart: read_one reports a missing
  // link as an error, while an inner nullopt means the link exists without a choice. The return
  // type is spelled out because the lambda returns both nullopt and a vector.
  return read_one(stmt.value(), [](Row& r) -> std::optional<std::vector<std::string>> {
    auto stored = r.text_or_null(0);
    if (!stored) return std::nullopt;
    auto j = nlohmann::json::parse(*stored, nullptr, false);
    // Text that is not a JSON array counts as no choice, whereas "[]" is a choice of no fields.
    if (!j.is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& id : j) {
      // Items that are not strings are skipped: ["a",3,"b"] gives "a" and "b".
      if (id.is_string()) ids.push_back(id.get<std::string>());
    }
    return ids;
  });
}

// An empty list is stored as "[]" and reads back as an empty choice, not as the defaults. The ids
// are stored as given, without checking that they name fields of this certificate.
Status<> set_chosen_fields(Connection& conn, const std::string& resume_id,
                           const std::string& cert_id, const std::vector<std::string>& field_ids) {
  const std::string text = nlohmann::json(field_ids).dump();
  if (auto s = conn.execute(
          "UPDATE resume_cert_link SET field_ids_json = ?1 WHERE resume_id = ?2 AND cert_id = ?3",
          {text, resume_id, cert_id});
      !s) {
    return s;
  }
  if (conn.changes() == 0) return no_rows();
  return Unit{};
}

}  // namespace db::resume_cert_link_repo
