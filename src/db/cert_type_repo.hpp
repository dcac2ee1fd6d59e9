#pragma once
// Rows of cert_type. Plain SQL under the caller's lock and transaction.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_type_repo {

// All types with their fields: presets first, then user-made ones, each group by name
// (byte order).
Result<std::vector<CertType>> list_cert_types(Connection& conn);

// The stored columns of one type row, without its fields.
struct TypeRow {
  std::string icon;
  bool is_preset = false;
  std::string created_at;
};
Result<std::optional<TypeRow>> find_type_row(Connection& conn, const std::string& type_id);
// The name of a type; db::no_rows() when there is no such type.
Result<std::string> type_name(Connection& conn, const std::string& type_id);

Status<> insert_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp);
Status<> rename_type(Connection& conn, const std::string& id, const std::string& name,
                     const std::string& stamp);
// Removes the type row unless it is a preset (its records and fields go first, by their own
// repositories).
Status<> delete_user_type(Connection& conn, const std::string& type_id);
// Removes the type row, preset or not.
Status<> delete_type_row(Connection& conn, const std::string& type_id);

// Preset types never edited (created_at equal to updated_at) that no record uses: their ids
// with their icon keys.
struct PresetRef {
  std::string id;
  std::string icon;
};
Result<std::vector<PresetRef>> untouched_unused_presets(Connection& conn);

}  // namespace db::cert_type_repo
