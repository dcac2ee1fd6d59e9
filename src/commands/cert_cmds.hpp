/*
 * Declares the calls that list, create, change and delete certificate types and the records filed
 * under them. A record is created with the id of its type, so the type has to be known first, for
 * example from list_cert_types or the result of create_cert_type. Each call reports failure
 * through its CommandResult, which the caller must test before taking the value.
 */
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace commands::cert_cmds {
CommandResult<std::vector<CertType>> list_cert_types(db::Database& db);
CommandResult<CertType> create_cert_type(db::Database& db, const std::string& name,
                                         const std::vector<CertFieldDef>& fields);
CommandResult<CertType> update_cert_type(db::Database& db, const std::string& id,
                                         const std::string& name,
                                         const std::vector<CertFieldDef>& fields);
CommandResult<Unit> delete_cert_type(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& id);

// `keyword` is accepted for the interface's sake; the screens filter the list themselves.
CommandResult<std::vector<CertInstance>> list_certs(db::Database& db,
                                                    const std::optional<std::string>& type_id,
                                                    const std::optional<std::string>& keyword);
CommandResult<CertInstance> create_cert(db::Database& db, const std::string& type_id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values);
// Takes no type id, unlike create_cert, so a caller cannot use it to ask for a record to move to
// another type.
CommandResult<CertInstance> update_cert(db::Database& db, const std::string& id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values);
CommandResult<Unit> delete_cert(db::Database& db, const std::string& id);
}  // namespace commands::cert_cmds
