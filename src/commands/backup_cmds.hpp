#pragma once
// Encrypted backups (see services/backups.hpp). Passwords arrive as SecretText, wiped once the
// call is over; no error text ever contains them.
#include <filesystem>
#include <string>

#include "backup/kdf.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/json_forms.hpp"
#include "services/backups.hpp"
#include "util/secret_text.hpp"

// The JSON forms of the summaries, beside their records so the command table finds them.
namespace services::backups {
ojson to_json(const BackupSummary& s);
ojson to_json(const ImportSummary& s);
}  // namespace services::backups

namespace commands::backup_cmds {

using services::backups::BackupSummary;
using services::backups::ImportSummary;
using services::backups::kMinPasswordChars;

CommandResult<std::string> export_backup(db::Database& db, const std::filesystem::path& data_dir,
                                         const std::filesystem::path& desktop_dir,
                                         const backup::kdf::Params& kdf,
                                         const util::SecretText& password);
CommandResult<BackupSummary> inspect_backup(db::Database& db, const std::string& path,
                                            const util::SecretText& password);
CommandResult<ImportSummary> import_backup(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& path,
                                           const util::SecretText& password,
                                           const std::string& mode);

}  // namespace commands::backup_cmds
