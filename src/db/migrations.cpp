#include "db/migrations.hpp"

#include <array>
#include <string>
#include <tuple>

#include "db/row.hpp"
#include "db/transaction.hpp"

namespace db::migrations {
namespace {

// The tables as the first version of the file held them. Files made before the schema had a
// version number hold these tables already (some without the columns step 1 adds).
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
    is_encrypted BOOLEAN DEFAULT 0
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

// Indexes on the foreign keys that listings, cascades and per-record reads follow.
constexpr const char* kForeignKeyIndexes = R"sql(
CREATE INDEX IF NOT EXISTS cert_field_by_type ON cert_field(type_id);
CREATE INDEX IF NOT EXISTS cert_instance_by_type ON cert_instance(type_id);
CREATE INDEX IF NOT EXISTS cert_field_value_by_instance ON cert_field_value(instance_id);
CREATE INDEX IF NOT EXISTS cert_field_value_by_field ON cert_field_value(field_id);
CREATE INDEX IF NOT EXISTS cert_image_by_instance ON cert_image(instance_id);
CREATE INDEX IF NOT EXISTS resume_block_by_resume ON resume_block(resume_id);
CREATE INDEX IF NOT EXISTS resume_cert_link_by_cert ON resume_cert_link(cert_id);
)sql";

Status<> create_tables(Connection& conn) {
  if (auto s = conn.exec_batch(kSchema); !s) return s;
  if (auto s = add_column_if_not_exists(conn, "user_state", "nickname", "TEXT DEFAULT ''"); !s) {
    return s;
  }
  if (auto s = add_column_if_not_exists(conn, "user_state", "token", "TEXT DEFAULT ''"); !s) {
    return s;
  }
  return add_column_if_not_exists(conn, "cert_field_value", "encrypted_value", "TEXT DEFAULT NULL");
}

Status<> create_foreign_key_indexes(Connection& conn) {
  return conn.exec_batch(kForeignKeyIndexes);
}

// Other names a field is recognised by; fields of older files start with none.
Status<> add_field_aliases(Connection& conn) {
  return add_column_if_not_exists(conn, "cert_field", "aliases_json", "TEXT NOT NULL DEFAULT '[]'");
}

// Each picture's flat scan (its file and thumbnail, empty until made), the corners and quarter
// turns it was made with, and which side of the document the picture shows.
Status<> add_image_scans(Connection& conn) {
  for (auto [column, definition] : {std::pair{"scan_path", "TEXT NOT NULL DEFAULT ''"},
                                    {"scan_thumbnail_path", "TEXT NOT NULL DEFAULT ''"},
                                    {"corners", "TEXT DEFAULT NULL"},
                                    {"rotation", "INTEGER NOT NULL DEFAULT 0"},
                                    {"side", "TEXT NOT NULL DEFAULT ''"}}) {
    if (auto s = add_column_if_not_exists(conn, "cert_image", column, definition); !s) return s;
  }
  return Unit{};
}

// Structured résumés: the header, style and photo of each résumé, the kind and entries of each
// section, and which fields a linked certificate shows (NULL: the defaults for its kind).
Status<> add_resume_structure(Connection& conn) {
  for (auto [table, column, definition] :
       {std::tuple{"resume", "header_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"resume", "style_json", "TEXT NOT NULL DEFAULT '{}'"},
        {"resume", "photo_path", "TEXT NOT NULL DEFAULT ''"},
        {"resume_block", "kind", "TEXT NOT NULL DEFAULT 'text'"},
        {"resume_block", "entries_json", "TEXT NOT NULL DEFAULT '[]'"},
        {"resume_cert_link", "field_ids_json", "TEXT DEFAULT NULL"}}) {
    if (auto s = add_column_if_not_exists(conn, table, column, definition); !s) return s;
  }
  return Unit{};
}

// The steps in order: a file at version N has run steps 1..N. A step is only ever appended;
// one that shipped is never changed, since files in the field have run it.
constexpr std::array kSteps = {
    &create_tables,   &create_foreign_key_indexes, &add_field_aliases,
    &add_image_scans, &add_resume_structure,
};

Result<int32_t> read_version(Connection& conn) {
  auto stmt = conn.query("PRAGMA user_version");
  if (!stmt) return stmt.error();
  return read_one(stmt.value(), [](Row& r) { return r.int32(0); });
}

}  // namespace

int latest_version() {
  return static_cast<int>(kSteps.size());
}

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

Status<> run(Connection& conn) {
  auto version = read_version(conn);
  if (!version) return version.error();
  if (version.value() > latest_version()) {
    return Error{"the data file has schema version " + std::to_string(version.value()) +
                 ", newer than this build knows (" + std::to_string(latest_version()) +
                 "); it was written by a newer Zennick"};
  }
  // Each step and its version number commit together, so a file is never left between them.
  for (auto v = version.value(); v < latest_version(); ++v) {
    auto tx = Transaction::begin(conn);
    if (!tx) return tx.error();
    if (auto s = kSteps[static_cast<size_t>(v)](conn); !s) return s;
    if (auto s = conn.exec_batch(("PRAGMA user_version = " + std::to_string(v + 1)).c_str()); !s) {
      return s;
    }
    if (auto s = tx.value().commit(); !s) return s;
  }
  return Unit{};
}

}  // namespace db::migrations
