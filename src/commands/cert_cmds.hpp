#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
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
// Removes a user-made type with its records and their pictures (files included).
CommandResult<Unit> delete_cert_type(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::string& id);

CommandResult<std::vector<CertInstance>> list_certs(db::Database& db,
                                                    const std::optional<std::string>& type_id,
                                                    const std::optional<std::string>& keyword);
CommandResult<CertInstance> create_cert(db::Database& db, const std::string& type_id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values);
CommandResult<CertInstance> update_cert(db::Database& db, const std::string& id,
                                        const std::string& name, const std::string& notes,
                                        const std::vector<CertFieldValue>& values);
CommandResult<Unit> delete_cert(db::Database& db, const std::string& id);

// Encrypts, in list order, every flagged non-empty value in place; stops at the first failure
// with the encryption error.
CommandResult<Unit> encrypt_field_values(std::vector<CertFieldValue>& values,
                                         std::span<const uint8_t> key);
// Decrypts every flagged non-empty value in place; a value that does not decrypt under `key`
// (written under another data key) keeps its stored form. Never fails.
void decrypt_field_values(std::vector<CertFieldValue>& values, std::span<const uint8_t> key);
}  // namespace commands::cert_cmds
