#pragma once
// Certificate types, records and their values: the one owner of their rules. Each call takes
// the database lock, runs its writes in one transaction, obtains the data key from the account
// service when values pass through the cipher, and answers with the error's kind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/records.hpp"

namespace services::certificates {

// ---- Types ----
// Every type with its fields: presets first, then user-made ones, each group by name.
CommandResult<std::vector<CertType>> list_types(db::Database& db);
CommandResult<CertType> create_type(db::Database& db, const std::string& name,
                                    const std::vector<CertFieldDef>& fields);
// Edits the type in place (see cert_type_edit.hpp).
CommandResult<CertType> update_type(db::Database& db, const std::string& id,
                                    const std::string& name,
                                    const std::vector<CertFieldDef>& fields);
// Removes a user-made type with its records and their pictures (files included); a preset or
// an unknown id changes nothing.
CommandResult<Unit> delete_type(db::Database& db, const std::filesystem::path& data_dir,
                                const std::string& id);

// ---- Records ----
// Live records, optionally of one type, with values and recognised texts in clear (as stored
// when the data key cannot be derived).
CommandResult<std::vector<CertInstance>> list(db::Database& db,
                                              const std::optional<std::string>& type_id);
CommandResult<CertInstance> create(db::Database& db, const std::string& type_id,
                                   const std::string& name, const std::string& notes,
                                   const std::vector<CertFieldValue>& values);
CommandResult<CertInstance> update(db::Database& db, const std::string& id, const std::string& name,
                                   const std::string& notes,
                                   const std::vector<CertFieldValue>& values);
// Marks the record deleted and empties the log of its old pages.
CommandResult<Unit> remove(db::Database& db, const std::string& id);

// ---- Values ----
// Encrypts, in list order, every flagged non-empty value in place (every non-empty value with
// `everything`, while the app lock is on); stops at the first failure with the encryption error.
CommandResult<Unit> encrypt_field_values(std::vector<CertFieldValue>& values,
                                         std::span<const uint8_t> key, bool everything = false);
// Decrypts every flagged (with `everything`: every) non-empty value in place; a value that does
// not decrypt under `key` (written under another data key) keeps its stored form. Never fails.
void decrypt_field_values(std::vector<CertFieldValue>& values, std::span<const uint8_t> key,
                          bool everything = false);

}  // namespace services::certificates
