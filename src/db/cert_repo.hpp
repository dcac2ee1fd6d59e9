#pragma once
// Certificate types and records in the database.
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_repo {
// All types with their fields: presets first, then user-made ones, each group by name
// (byte order). Locks the database for the whole read.
Result<std::vector<CertType>> list_cert_types(Database& database);
// One type's field definitions by sort_order. Runs under the caller's lock.
Result<std::vector<CertFieldDef>> list_fields_for_type(Connection& conn,
                                                       const std::string& type_id);
}  // namespace db::cert_repo
