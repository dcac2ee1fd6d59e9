#include "commands/backup_cmds.hpp"

namespace services::backups {
namespace {

ojson counts_json(const RecordCounts& c) {
  ojson j = ojson::object();
  j["types"] = c.types;
  j["certs"] = c.certs;
  j["images"] = c.images;
  j["resumes"] = c.resumes;
  return j;
}

ojson tally_json(const backup::restore::Tally& t) {
  ojson j = ojson::object();
  j["types"] = t.types;
  j["certs"] = t.certs;
  j["images"] = t.images;
  j["resumes"] = t.resumes;
  j["settings"] = t.settings;
  return j;
}

}  // namespace

ojson to_json(const BackupSummary& s) {
  ojson j = ojson::object();
  j["formatVersion"] = s.format_version;
  j["createdAt"] = s.created_at;
  j["appVersion"] = s.app_version;
  j["contents"] = counts_json(s.contents);
  j["deletedCerts"] = s.deleted_certs;
  j["settings"] = s.settings;
  j["unreadableValues"] = s.unreadable_values;
  j["unreadableImages"] = s.unreadable_images;
  j["local"] = counts_json(s.local);
  j["localOnly"] = counts_json(s.local_only);
  return j;
}

ojson to_json(const ImportSummary& s) {
  ojson j = ojson::object();
  j["mode"] = s.changes.mode == backup::restore::Mode::Merge ? "merge" : "replace";
  j["added"] = tally_json(s.changes.added);
  j["kept"] = tally_json(s.changes.kept);
  j["removed"] = tally_json(s.changes.removed);
  return j;
}

}  // namespace services::backups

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

CommandResult<ImportSummary> import_backup(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& path,
                                           const util::SecretText& password,
                                           const std::string& mode) {
  return backups::restore_from(db, data_dir, path, password, mode);
}

}  // namespace commands::backup_cmds
