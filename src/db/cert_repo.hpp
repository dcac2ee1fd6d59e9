#pragma once
// Certificate types and records in the database. Functions that take a Connection run under the
// caller's lock; functions that take the Database lock it themselves.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_repo {

// ---- Types ----

// All types with their fields: presets first, then user-made ones, each group by name
// (byte order). Locks the database for the whole read.
Result<std::vector<CertType>> list_cert_types(Database& database);
// One type's field definitions by sort_order. Runs under the caller's lock.
Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id);

// The ids of every field defined as encrypted, in any type.
Result<std::vector<std::string>> encrypted_field_ids(Connection& conn);

// The stored columns of one type row, without its fields.
struct TypeRow {
  std::string icon;
  bool is_preset = false;
  std::string created_at;
};
Result<std::optional<TypeRow>> find_type_row(Connection& conn, const std::string& type_id);

Status<> insert_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp);
Status<> rename_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp);
// Stores `fields` under `type_id` with new ids and sort orders 0, 1, 2, ... in list order.
Status<> insert_fields(Connection& conn, const std::string& type_id,
                       const std::vector<CertFieldDef>& fields);
Status<> delete_fields_of_type(Connection& conn, const std::string& type_id);
// Removes every certificate of the type (deleted ones too) with their values, images and résumé
// links (cascades), then its fields, then the type row unless it is a preset.
Status<> delete_user_type(Connection& conn, const std::string& type_id);

// Field definitions edited in place (a type in use keeps its field ids, so values stay attached).
// Stores one new field with a new id at `position`.
Status<> insert_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position);
// Rewrites the stored field `f.id` of `type_id`: name, input kind, options, position, flag.
Status<> update_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position);
Status<> delete_field(Connection& conn, const std::string& field_id);
// Values of records (deleted ones included) that refer to the field and hold something: an
// empty text is no data.
Result<int64_t> count_values_of_field(Connection& conn, const std::string& field_id);
// Removes every value of the field (before the field itself goes).
Status<> delete_values_of_field(Connection& conn, const std::string& field_id);
// Those values in stored form.
Result<std::vector<CertFieldValue>> list_values_of_field(Connection& conn,
                                                         const std::string& field_id);
// Replaces one value's stored text and encryption flag.
Status<> store_value_text(Connection& conn, const std::string& value_id, const std::string& text,
                          bool encrypted);

// ---- Records ----

// A record's values in the order the database yields them, values in stored form.
Result<std::vector<CertFieldValue>> list_field_values_for_instance(Connection& conn,
                                                                   const std::string& instance_id);
// A record's images by sort_order.
Result<std::vector<CertImage>> list_images_for_instance(Connection& conn,
                                                        const std::string& instance_id);

// Live records (optionally of one type) with their type names, values and images, values in
// stored form. Reads all values and all images in one pass each and groups them in memory, so
// the cost grows linearly with the number of rows; each record's values come in the order
// list_field_values_for_instance would give.
Result<std::vector<CertInstance>> list_live_instances(Connection& conn,
                                                      const std::optional<std::string>& type_id);

// The name of a type; db::no_rows() when there is no such type.
Result<std::string> type_name(Connection& conn, const std::string& type_id);

// The stored columns of one record row that a command result needs.
struct InstanceRow {
  std::string type_id;
  bool is_deleted = false;
  std::string created_at;
};
// db::no_rows() when there is no such record.
Result<InstanceRow> instance_row(Connection& conn, const std::string& instance_id);

Status<> insert_instance(Connection& conn, const std::string& id, const std::string& type_id,
                         const std::string& name, const std::string& notes,
                         const std::string& stamp);
Status<> update_instance(Connection& conn, const std::string& id, const std::string& name,
                         const std::string& notes, const std::string& stamp);
// Stores each value with a new id, its text as given (already in stored form).
Status<> insert_field_values(Connection& conn, const std::string& instance_id,
                             const std::vector<CertFieldValue>& values);
Status<> delete_values_of_instance(Connection& conn, const std::string& instance_id);
Status<> mark_instance_deleted(Connection& conn, const std::string& instance_id,
                               const std::string& stamp);

}  // namespace db::cert_repo
