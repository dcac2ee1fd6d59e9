#pragma once
// Rows of cert_instance: certificate records. Plain SQL under the caller's lock and transaction.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::cert_instance_repo {

// Live records (optionally of one type) with their type names, values and images, values in
// stored form. Reads all values and all images in one pass each and groups them in memory, so
// the cost grows linearly with the number of rows; each record's values come in the order
// cert_field_value_repo::list_field_values_for_instance would give.
Result<std::vector<CertInstance>> list_live_instances(Connection& conn,
                                                      const std::optional<std::string>& type_id);

// The stored columns of one record row that a command result needs.
struct InstanceRow {
  std::string type_id;
  bool is_deleted = false;
  std::string created_at;
  std::string name;
};
// db::no_rows() when there is no such record.
Result<InstanceRow> instance_row(Connection& conn, const std::string& instance_id);

Status<> insert_instance(Connection& conn, const std::string& id, const std::string& type_id,
                         const std::string& name, const std::string& notes,
                         const std::string& stamp);
Status<> update_instance(Connection& conn, const std::string& id, const std::string& name,
                         const std::string& notes, const std::string& stamp);
Status<> mark_instance_deleted(Connection& conn, const std::string& instance_id,
                               const std::string& stamp);
// Every record's id and notes (deleted records too), in table order, for non-empty notes.
Status<> visit_notes(Connection& conn,
                     const std::function<void(std::string_view id, std::string&& notes)>& visit);
// Replaces one record's stored notes, leaving its time stamps (a change of stored form only).
Status<> store_notes(Connection& conn, const std::string& id, const std::string& notes);
// Removes every record of the type (deleted ones too); their values, images and résumé links
// go with them (cascades).
Status<> delete_instances_of_type(Connection& conn, const std::string& type_id);

}  // namespace db::cert_instance_repo
