/*
 * Hands the three backup commands on to services::backups and returns its results unchanged.
 * Passwords go through by reference, so no further copy is made at this layer, and no state is
 * kept between calls.
 */
#include "commands/backup_cmds.hpp"

namespace commands::backup_cmds {

namespace backups = services::backups;

CommandResult<std::string> export_backup(db::Database& db, const std::filesystem::path& data_dir,
                                         const std::filesystem::path& desktop_dir,
                                         const backup::kdf::Params& kdf,
                                         const util::SecretText& password) {
  return backups::export_to(db, data_dir, desktop_dir, kdf, password);
}

CommandResult<BackupSummary> inspect_backup(db::Database& db, const std::string& path,
                                            const util::SecretText& password) {
  return backups::inspect(db, path, password);
}

// mode is still text here and is not checked; turning it into a restore mode is left to the
// service.
CommandResult<ImportSummary> import_backup(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& path,
                                           const util::SecretText& password,
                                           const std::string& mode) {
  return backups::restore_from(db, data_dir, path, password, mode);
}

}  // namespace commands::backup_cmds
