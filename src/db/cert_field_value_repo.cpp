/*
 * Reads, writes and removes the stored values of records, selected by record, by field or by field
 * name. Rows become CertFieldValue objects whose text is passed through untouched, so encrypting
 * and decrypting are left to the caller. The list functions collect their rows in memory, while
 * visit_all hands them over one at a time. The encrypted_value column is consulted only in
 * conditions: no function here returns or writes it.
 */
#include "db/cert_field_value_repo.hpp"

#include "db/row.hpp"
#include "util/ids.hpp"

namespace db::cert_field_value_repo {
namespace {

// Columns id, field_id, value_text, is_encrypted starting at `first`.
CertFieldValue read_value(Row& r, int first) {
  // The offset lets visit_all put instance_id in front: with first = 1 the value's id comes from
  // column 1 and its flag from column 4.
  return CertFieldValue{r.text(first), r.text(first + 1), r.text(first + 2), r.boolean(first + 3)};
}

}  // namespace

Result<std::vector<CertFieldValue>> list_field_values_for_instance(Connection& conn,
                                                                   const std::string& instance_id) {
  auto stmt = conn.query(
      "SELECT id, field_id, value_text, is_encrypted FROM cert_field_value WHERE instance_id = ?1",
      {std::string_view(instance_id)});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return read_value(r, 0); });
}

// The visitor gets ownership of the value but only a view of the record id. That view belongs to
// the current row, so a visitor that keeps the id must copy it.
Status<> visit_all(
    Connection& conn,
    const std::function<void(std::string_view instance_id, CertFieldValue&&)>& visit) {
  auto stmt = conn.query(
      "SELECT instance_id, id, field_id, value_text, is_encrypted FROM cert_field_value "
      "ORDER BY rowid");
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), [&](Row& r) {
    const std::string_view instance_id = r.text_view(0);
    CertFieldValue v = read_value(r, 1);
    // Checked after all columns are read, so a row that failed partway never reaches the visitor.
    if (!r.failed()) visit(instance_id, std::move(v));
  });
}

// v.id is ignored and each row gets a new id. An empty list succeeds without running a statement.
// After a failure the rows inserted before it remain until the caller rolls back.
Status<> insert_field_values(Connection& conn, const std::string& instance_id,
                             const std::vector<CertFieldValue>& values) {
  for (const CertFieldValue& v : values) {
    const std::string id = util::new_uuid();
    auto s = conn.execute(
        "INSERT INTO cert_field_value (id, instance_id, field_id, value_text, is_encrypted) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {std::string_view(id), std::string_view(instance_id), std::string_view(v.field_id),
         std::string_view(v.value_text), int64_t{v.is_encrypted ? 1 : 0}});
    if (!s) return s;
  }
  return Unit{};
}

Status<> delete_values_of_instance(Connection& conn, const std::string& instance_id) {
  return conn.execute("DELETE FROM cert_field_value WHERE instance_id = ?1",
                      {std::string_view(instance_id)});
}

// Rows with NULL or empty text and no encrypted_value are left out, so 0 means that no record
// holds data for this field, though rows may still exist.
Result<int64_t> count_values_of_field(Connection& conn, const std::string& field_id) {
  auto stmt = conn.query(
      "SELECT count(*) FROM cert_field_value WHERE field_id = ?1 "
      "AND (coalesce(value_text, '') <> '' OR encrypted_value IS NOT NULL)",
      {std::string_view(field_id)});
  if (!stmt) return stmt.error();
  auto counted = read_one(stmt.value(), [](Row& r) { return int64_t{r.int32(0)}; });
  if (!counted) return counted.error();
  return counted.value();
}

// Returns empty values too, unlike the count above; a caller that converts each text has to expect
// ''.
Result<std::vector<CertFieldValue>> list_values_of_field(Connection& conn,
                                                         const std::string& field_id) {
  auto stmt = conn.query(
      "SELECT id, field_id, value_text, is_encrypted FROM cert_field_value WHERE field_id = ?1",
      {std::string_view(field_id)});
  if (!stmt) return stmt.error();
  return read_all(stmt.value(), [](Row& r) { return read_value(r, 0); });
}

Status<> delete_values_of_field(Connection& conn, const std::string& field_id) {
  return conn.execute("DELETE FROM cert_field_value WHERE field_id = ?1",
                      {std::string_view(field_id)});
}

// value_id is the id of the value row, not of its field. The caller supplies text already in the
// form that `encrypted` states.
Status<> store_value_text(Connection& conn, const std::string& value_id, const std::string& text,
                          bool encrypted) {
  return conn.execute(
      "UPDATE cert_field_value SET value_text = ?1, is_encrypted = ?2 WHERE id = ?3",
      {std::string_view(text), int64_t{encrypted ? 1 : 0}, std::string_view(value_id)});
}

// An empty text still counts as a value and is returned, so a present result does not mean there
// is something to show.
Result<std::optional<CertFieldValue>> value_of_field_named(Connection& conn,
                                                           const std::string& instance_id,
                                                           std::string_view field_name) {
  // Several fields may share a name. The lowest sort_order wins, then the lowest rowid: with
  // matches at orders 1 and 4, the value of the field at 1 is returned.
  auto stmt = conn.query(
      "SELECT v.id, v.field_id, v.value_text, v.is_encrypted FROM cert_field_value v "
      "JOIN cert_field f ON f.id = v.field_id WHERE v.instance_id = ?1 AND f.field_name = ?2 "
      "ORDER BY f.sort_order, v.rowid LIMIT 1",
      {std::string_view(instance_id), field_name});
  if (!stmt) return stmt.error();
  auto rows = read_all(stmt.value(), [](Row& r) {
    return CertFieldValue{r.text(0), r.text(1), r.text(2), r.boolean(3)};
  });
  if (!rows) return rows.error();
  if (rows.value().empty()) return std::optional<CertFieldValue>{};
  return std::optional<CertFieldValue>(std::move(rows.value().front()));
}

// Looks for the newest record that has a usable value, not just at the newest record: if the
// latest one has an empty text, the next older one with text answers.
Result<std::optional<std::string>> plain_value_on_preset(Connection& conn, std::string_view icon,
                                                         std::string_view field_name) {
  // The flags are tested on both sides because they can differ: the value's flag describes the
  // stored text, the field's flag what the definition asks for. The test against '' drops NULL as
  // well, since comparing NULL is not true in SQL. Equal updated_at stamps are settled by the
  // higher rowid.
  auto stmt = conn.query(
      "SELECT v.value_text FROM cert_field_value v JOIN cert_field f ON f.id = v.field_id "
      "JOIN cert_instance i ON i.id = v.instance_id JOIN cert_type t ON t.id = i.type_id "
      "WHERE i.is_deleted = 0 AND t.is_preset = 1 AND t.icon = ?1 AND f.field_name = ?2 "
      "AND v.is_encrypted = 0 AND f.is_encrypted = 0 AND v.encrypted_value IS NULL "
      "AND v.value_text <> '' ORDER BY i.updated_at DESC, i.rowid DESC LIMIT 1",
      {icon, field_name});
  if (!stmt) return stmt.error();
  std::optional<std::string> found;
  // LIMIT 1 means this runs at most once; with no match `found` stays empty, which is the answer
  // for none.
  auto s = for_each_row(stmt.value(), [&](Row& r) { found = r.text(0); });
  if (!s) return s.error();
  return found;
}

}  // namespace db::cert_field_value_repo
