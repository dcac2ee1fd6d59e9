/*
 * Builds the SQL for reading, counting, filling and emptying whole tables from Table descriptions.
 * Each description joins a column array with a table name and a sort order; the functions turn
 * these into statement text, while row values are bound as parameters. One column list serves both
 * for_each and insert, so a row can be written back in the order it was read.
 */
#include "db/table_rows.hpp"

#include <array>
#include <string>

namespace db::table_rows {
namespace {

using namespace std::string_view_literals;

// Position carries meaning in these arrays: rows are read by column index and inserted in the same
// sequence, so moving or adding a name means changing the callers too. The first entry has to stay
// the key, which for_each_key selects.
constexpr std::array kCertTypeColumns{"id"sv,      "name"sv,       "icon"sv,      "is_preset"sv,
                                      "user_id"sv, "created_at"sv, "updated_at"sv};
constexpr std::array kCertFieldColumns{"id"sv,           "type_id"sv,      "field_name"sv,
                                       "field_type"sv,   "options_json"sv, "sort_order"sv,
                                       "is_encrypted"sv, "aliases_json"sv};
constexpr std::array kCertInstanceColumns{"id"sv,         "type_id"sv,    "name"sv,      "notes"sv,
                                          "is_deleted"sv, "created_at"sv, "updated_at"sv};
constexpr std::array kCertFieldValueColumns{"id"sv, "instance_id"sv, "field_id"sv, "value_text"sv,
                                            "is_encrypted"sv};
constexpr std::array kCertImageColumns{
    "id"sv,       "instance_id"sv, "file_path"sv, "thumbnail_path"sv,
    "ocr_text"sv, "sort_order"sv,  "scan_path"sv, "scan_thumbnail_path"sv,
    "corners"sv,  "rotation"sv,    "side"sv};
constexpr std::array kResumeColumns{"id"sv,          "title"sv,      "template_id"sv,
                                    "status"sv,      "created_at"sv, "updated_at"sv,
                                    "header_json"sv, "style_json"sv};
constexpr std::array kResumeBlockColumns{"id"sv,         "resume_id"sv,    "block_type"sv,
                                         "title"sv,      "content_json"sv, "sort_order"sv,
                                         "is_visible"sv, "kind"sv,         "entries_json"sv};
constexpr std::array kResumeCertLinkColumns{"id"sv, "resume_id"sv, "cert_id"sv, "display_name"sv,
                                            "field_ids_json"sv};
constexpr std::array kSettingsColumns{"key"sv, "value"sv};

std::string column_list(const Table& t) {
  std::string out;
  for (std::string_view c : t.columns) {
    if (!out.empty()) out += ", ";
    out += c;
  }
  return out;
}

}  // namespace

const Table kCertType{"cert_type", kCertTypeColumns, "rowid"};
// Rows with equal sort_order fall back to rowid, which keeps their order the same from one read to
// the next.
const Table kCertField{"cert_field", kCertFieldColumns, "sort_order, rowid"};
const Table kCertInstance{"cert_instance", kCertInstanceColumns, "rowid"};
const Table kCertFieldValue{"cert_field_value", kCertFieldValueColumns, "rowid"};
const Table kCertImage{"cert_image", kCertImageColumns, "sort_order, rowid"};
const Table kResume{"resume", kResumeColumns, "rowid"};
const Table kResumeBlock{"resume_block", kResumeBlockColumns, "sort_order, rowid"};
const Table kResumeCertLink{"resume_cert_link", kResumeCertLinkColumns, "rowid"};
const Table kSettings{"settings", kSettingsColumns, "key"};

// Names cannot be bound as SQL parameters, so they are spliced in as text and must come from fixed
// descriptions, never from input. For kSettings the statement is SELECT key, value FROM settings
// ORDER BY key.
Status<> for_each(Connection& conn, const Table& table, const std::function<void(Row&)>& on_row) {
  auto stmt = conn.query("SELECT " + column_list(table) + " FROM " + std::string(table.name) +
                         " ORDER BY " + std::string(table.read_order));
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), on_row);
}

Status<> for_each_key(Connection& conn, const Table& table,
                      const std::function<void(std::string_view)>& on_key) {
  auto stmt =
      conn.query("SELECT " + std::string(table.columns[0]) + " FROM " + std::string(table.name));
  if (!stmt) return stmt.error();
  return for_each_row(stmt.value(), [&](Row& r) {
    const std::string_view key = r.text_view(0);
    // A key that could not be read is held back from the callback. The view is only lent for the
    // call, so a callback that keeps keys should copy them.
    if (!r.failed()) on_key(key);
  });
}

Result<int64_t> count(Connection& conn, const Table& table) {
  auto stmt = conn.query("SELECT COUNT(*) FROM " + std::string(table.name));
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return int64_t{r.int32(0)}; });
}

Status<> insert(Connection& conn, const Table& table, std::initializer_list<Param> values) {
  // Stops a mismatch before any SQL runs: three values for kSettings give "insert into settings: 3
  // values for 2 columns". Only the number is compared, so swapped values pass.
  if (values.size() != table.columns.size()) {
    return Error{"insert into " + std::string(table.name) + ": " + std::to_string(values.size()) +
                 " values for " + std::to_string(table.columns.size()) + " columns"};
  }
  std::string placeholders;
  // SQLite numbers parameters from 1, so two values give ?1, ?2.
  for (size_t i = 1; i <= values.size(); ++i) {
    if (i > 1) placeholders += ", ";
    placeholders += "?" + std::to_string(i);
  }
  return conn.execute("INSERT INTO " + std::string(table.name) + " (" + column_list(table) +
                          ") VALUES (" + placeholders + ")",
                      values);
}

// No row is spared: on kSettings this also removes the local-only keys that
// settings_repo::delete_shared keeps.
Status<> delete_all(Connection& conn, const Table& table) {
  return conn.execute("DELETE FROM " + std::string(table.name));
}

}  // namespace db::table_rows
