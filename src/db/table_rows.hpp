#pragma once
// Whole tables as backups read and restore them: each table described once (its columns in the
// order rows are read and written, and the order whole-table reads follow), so the snapshot and
// the restore share one description and neither spells SQL of its own. Plain SQL under the
// caller's lock and transaction.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string_view>

#include "db/connection.hpp"
#include "db/row.hpp"

namespace db::table_rows {

struct Table {
  std::string_view name;
  // Column 0 is the row's key (its id, or a setting's key); a read row's column i is columns[i],
  // and an insert's values come in this order.
  std::span<const std::string_view> columns;
  std::string_view read_order;
};

extern const Table kCertType;        // id, name, icon, is_preset, user_id, created_at, updated_at
extern const Table kCertField;       // id, type_id, field_name, field_type, options_json,
                                     // sort_order, is_encrypted, aliases_json
extern const Table kCertInstance;    // id, type_id, name, notes, is_deleted, created_at, updated_at
extern const Table kCertFieldValue;  // id, instance_id, field_id, value_text, is_encrypted
extern const Table kCertImage;       // id, instance_id, file_path, thumbnail_path, ocr_text,
                                     // sort_order, scan_path, scan_thumbnail_path, corners,
                                     // rotation, side
extern const Table kResume;          // id, title, template_id, status, created_at, updated_at,
                                     // header_json, style_json (photo_path stays out)
extern const Table kResumeBlock;     // id, resume_id, block_type, title, content_json, sort_order,
                                     // is_visible, kind, entries_json
extern const Table kResumeCertLink;  // id, resume_id, cert_id, display_name, field_ids_json
extern const Table kSettings;        // key, value

// Every row, all columns, in the table's read order.
Status<> for_each(Connection& conn, const Table& table, const std::function<void(Row&)>& on_row);
// Every row's key (column 0), in no particular order.
Status<> for_each_key(Connection& conn, const Table& table,
                      const std::function<void(std::string_view)>& on_key);
Result<int64_t> count(Connection& conn, const Table& table);
// Inserts one row; `values` in the table's column order (as many as it has columns).
Status<> insert(Connection& conn, const Table& table, std::initializer_list<Param> values);
Status<> delete_all(Connection& conn, const Table& table);

}  // namespace db::table_rows
