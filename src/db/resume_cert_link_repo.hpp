#pragma once
// The resume_cert_link table: which certificates a résumé shows. Plain SQL under the caller's
// lock and transaction.
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/records.hpp"

namespace db::resume_cert_link_repo {

// The linked certificate ids, as the résumé listing gives them.
Result<std::vector<std::string>> linked_cert_ids(Connection& conn, const std::string& resume_id);
// Plain insert: an already linked pair or an id naming no row fails on the table's constraints.
Status<> insert_link(Connection& conn, const std::string& link_id, const std::string& resume_id,
                     const std::string& cert_id);
// Removing a pair that is not linked succeeds and changes nothing.
Status<> delete_link(Connection& conn, const std::string& resume_id, const std::string& cert_id);
// The live linked certificates in the order they were linked, with their type's name and icon
// (fields not filled in).
Result<std::vector<LinkedCertSummary>> linked_certs(Connection& conn, const std::string& resume_id);
// The values of a certificate stored in plain text under fields not meant to be encrypted, by
// field order; empty values are left out.
Result<std::vector<LinkedCertSummary::Field>> plain_fields(Connection& conn,
                                                           const std::string& cert_id);

// The fields a link was told to show, or none when it keeps the defaults of its kind;
// db::no_rows() when the pair is not linked.
Result<std::optional<std::vector<std::string>>> chosen_fields(Connection& conn,
                                                              const std::string& resume_id,
                                                              const std::string& cert_id);
// db::no_rows() when the pair is not linked.
Status<> set_chosen_fields(Connection& conn, const std::string& resume_id,
                           const std::string& cert_id, const std::vector<std::string>& field_ids);

}  // namespace db::resume_cert_link_repo
