#pragma once
// Rows of cert_field_value: one record's value of one field, its text in stored form (cipher
// text when flagged encrypted). Plain SQL under the caller's lock and transaction.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_field_value_repo {

// A record's values in the order the database yields them.
Result<std::vector<CertFieldValue>> list_field_values_for_instance(Connection& conn,
                                                                   const std::string& instance_id);
// The record's value of the field named `field_name` (the first such field), in stored form;
// none when the record has no such field or no value of it.
Result<std::optional<CertFieldValue>> value_of_field_named(Connection& conn,
                                                           const std::string& instance_id,
                                                           std::string_view field_name);
// The plain value of the field named `field_name` on the most recently changed live record of the
// preset type with `icon` (e.g. the name on an identity card); none when there is none. A value
// that is or was meant to be encrypted is never answered.
Result<std::optional<std::string>> plain_value_on_preset(Connection& conn, std::string_view icon,
                                                         std::string_view field_name);
// Every value in table (rowid) order with the id of its record: one sequential pass.
Status<> visit_all(
    Connection& conn,
    const std::function<void(std::string_view instance_id, CertFieldValue&&)>& visit);
// Stores each value with a new id, its text as given (already in stored form).
Status<> insert_field_values(Connection& conn, const std::string& instance_id,
                             const std::vector<CertFieldValue>& values);
Status<> delete_values_of_instance(Connection& conn, const std::string& instance_id);

// Values of records (deleted ones included) that refer to the field and hold something: an
// empty text is no data.
Result<int64_t> count_values_of_field(Connection& conn, const std::string& field_id);
// Those values in stored form.
Result<std::vector<CertFieldValue>> list_values_of_field(Connection& conn,
                                                         const std::string& field_id);
// Removes every value of the field (before the field itself goes).
Status<> delete_values_of_field(Connection& conn, const std::string& field_id);
// Replaces one value's stored text and encryption flag.
Status<> store_value_text(Connection& conn, const std::string& value_id, const std::string& text,
                          bool encrypted);

}  // namespace db::cert_field_value_repo
