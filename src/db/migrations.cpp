#include "db/migrations.hpp"

#include <string>

#include "db/row.hpp"

namespace db::migrations {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS cert_type (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    icon TEXT DEFAULT '',
    is_preset BOOLEAN DEFAULT 0,
    user_id TEXT DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cert_field (
    id TEXT PRIMARY KEY,
    type_id TEXT NOT NULL REFERENCES cert_type(id) ON DELETE CASCADE,
    field_name TEXT NOT NULL,
    field_type TEXT NOT NULL DEFAULT 'text',
    options_json TEXT DEFAULT NULL,
    sort_order INTEGER DEFAULT 0,
    is_encrypted BOOLEAN DEFAULT 0,
    aliases_json TEXT NOT NULL DEFAULT '[]'
);
CREATE TABLE IF NOT EXISTS cert_instance (
    id TEXT PRIMARY KEY,
    type_id TEXT NOT NULL REFERENCES cert_type(id),
    name TEXT DEFAULT '',
    notes TEXT DEFAULT '',
    is_deleted BOOLEAN DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cert_field_value (
    id TEXT PRIMARY KEY,
    instance_id TEXT NOT NULL REFERENCES cert_instance(id) ON DELETE CASCADE,
    field_id TEXT NOT NULL REFERENCES cert_field(id),
    value_text TEXT DEFAULT '',
    encrypted_value TEXT DEFAULT NULL,
    is_encrypted BOOLEAN DEFAULT 0
);
CREATE TABLE IF NOT EXISTS cert_image (
    id TEXT PRIMARY KEY,
    instance_id TEXT NOT NULL REFERENCES cert_instance(id) ON DELETE CASCADE,
    file_path TEXT NOT NULL,
    thumbnail_path TEXT DEFAULT '',
    ocr_text TEXT DEFAULT NULL,
    sort_order INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS resume (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    template_id TEXT NOT NULL DEFAULT 'classic',
    status TEXT NOT NULL DEFAULT 'draft',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS resume_block (
    id TEXT PRIMARY KEY,
    resume_id TEXT NOT NULL REFERENCES resume(id) ON DELETE CASCADE,
    block_type TEXT NOT NULL,
    title TEXT NOT NULL,
    content_json TEXT DEFAULT '',
    sort_order INTEGER DEFAULT 0,
    is_visible BOOLEAN DEFAULT 1
);
CREATE TABLE IF NOT EXISTS resume_cert_link (
    id TEXT PRIMARY KEY,
    resume_id TEXT NOT NULL REFERENCES resume(id) ON DELETE CASCADE,
    cert_id TEXT NOT NULL REFERENCES cert_instance(id) ON DELETE CASCADE,
    display_name TEXT DEFAULT '',
    UNIQUE(resume_id, cert_id)
);
CREATE TABLE IF NOT EXISTS user_state (
    id TEXT PRIMARY KEY,
    phone TEXT NOT NULL,
    nickname TEXT DEFAULT '',
    token TEXT DEFAULT '',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

}  // namespace

Status<> add_column_if_not_exists(Connection& conn, std::string_view table, std::string_view column,
                                  std::string_view definition) {
  auto stmt = conn.query("PRAGMA table_info(" + std::string(table) + ")");
  if (!stmt) return stmt.error();
  bool present = false;
  auto read =
      for_each_row(stmt.value(), [&](Row& r) { present = present || r.text_view(1) == column; });
  if (!read) return read;
  if (present) return Unit{};
  std::string alter = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) +
                      " " + std::string(definition) + ";";
  return conn.exec_batch(alter.c_str());
}

Status<> run(Database& database) {
  auto guard = database.lock();
  Connection& conn = guard.conn();
  if (auto s = conn.exec_batch(kSchema); !s) return s;
  if (auto s = add_column_if_not_exists(conn, "user_state", "nickname", "TEXT DEFAULT ''"); !s) {
    return s;
  }
  if (auto s = add_column_if_not_exists(conn, "user_state", "token", "TEXT DEFAULT ''"); !s) {
    return s;
  }
  if (auto s = add_column_if_not_exists(conn, "cert_field_value", "encrypted_value",
                                        "TEXT DEFAULT NULL");
      !s) {
    return s;
  }
  // Other names a field is recognised by; fields of older files start with none.
  return add_column_if_not_exists(conn, "cert_field", "aliases_json", "TEXT NOT NULL DEFAULT '[]'");
}

}  // namespace db::migrations
