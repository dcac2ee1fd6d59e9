#pragma once
// Rows of cert_field: the field definitions of certificate types. Fields are edited in place
// (a type in use keeps its field ids, so values stay attached). Plain SQL under the caller's
// lock and transaction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_field_repo {

// One type's field definitions by sort_order.
Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id);
// The ids of every field defined as encrypted, in any type.
Result<std::vector<std::string>> encrypted_field_ids(Connection& conn);

// Stores `fields` under `type_id` with new ids and sort orders 0, 1, 2, ... in list order.
Status<> insert_fields(Connection& conn, const std::string& type_id,
                       const std::vector<CertFieldDef>& fields);
// Stores one new field with a new id at `position`.
Status<> insert_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position);
// Rewrites the stored field `f.id` of `type_id`: name, input kind, options, position, flag.
Status<> update_field(Connection& conn, const std::string& type_id, const CertFieldDef& f,
                      int64_t position);
Status<> delete_field(Connection& conn, const std::string& field_id);
Status<> delete_fields_of_type(Connection& conn, const std::string& type_id);
// The stored encryption flag of one field; none when there is no such field.
Result<std::optional<bool>> is_encrypted(Connection& conn, const std::string& field_id);

}  // namespace db::cert_field_repo
