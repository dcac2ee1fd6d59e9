/*
 * Declares the commands for exporting, inspecting and importing a backup, and describes how their
 * summaries look as JSON. Each Describe specialization ties a JSON key to a struct field or to a
 * function that computes the value. The summaries nest further records, which have descriptions of
 * their own.
 */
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

namespace commands::backup_cmds {

using services::backups::BackupSummary;
using services::backups::ImportSummary;
using services::backups::kMinPasswordChars;

CommandResult<std::string> export_backup(db::Database& db, const std::filesystem::path& data_dir,
                                         const std::filesystem::path& desktop_dir,
                                         const backup::kdf::Params& kdf,
                                         const util::SecretText& password);
// Takes no data folder, unlike the other two commands: only the backup's path, its password and
// the database are passed.
CommandResult<BackupSummary> inspect_backup(db::Database& db, const std::string& path,
                                            const util::SecretText& password);
CommandResult<ImportSummary> import_backup(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& path,
                                           const util::SecretText& password,
                                           const std::string& mode);

}  // namespace commands::backup_cmds

// The JSON forms of the summaries.
namespace record_form {

// A specialization has to be declared before any use that would instantiate Describe for the same
// type, so these stay next to the commands that return the summaries.
template <>
struct Describe<services::backups::RecordCounts> {
  using R = services::backups::RecordCounts;
  static constexpr auto form =
      record<R>("RecordCounts", member("types", &R::types), member("certs", &R::certs),
                member("images", &R::images), member("resumes", &R::resumes));
};

template <>
struct Describe<services::backups::BackupSummary> {
  using R = services::backups::BackupSummary;
  // The quoted keys are independent of the C++ names: format_version is written as formatVersion.
  // Renaming a field leaves the JSON as it is, while changing a key changes what readers of the
  // JSON see.
  static constexpr auto form =
      record<R>("BackupSummary", member("formatVersion", &R::format_version),
                member("createdAt", &R::created_at), member("appVersion", &R::app_version),
                member("contents", &R::contents), member("deletedCerts", &R::deleted_certs),
                member("settings", &R::settings), member("unreadableValues", &R::unreadable_values),
                member("unreadableImages", &R::unreadable_images), member("local", &R::local),
                member("localOnly", &R::local_only));
};

// Describes the tally that ImportSummary hands out three times, as added, kept and removed.
template <>
struct Describe<backup::restore::Tally> {
  using R = backup::restore::Tally;
  static constexpr auto form =
      record<R>("RestoreTally", member("types", &R::types), member("certs", &R::certs),
                member("images", &R::images), member("resumes", &R::resumes),
                member("settings", &R::settings));
};

// The summary keeps its figures inside changes, so small functions lift them out and the JSON has
// mode, added, kept and removed at the top level.
template <>
struct Describe<services::backups::ImportSummary> {
  using R = services::backups::ImportSummary;
  static std::string mode(const R& s) {
    // Anything but Merge is reported as replace, so a third mode would need its own word here.
    return s.changes.mode == backup::restore::Mode::Merge ? "merge" : "replace";
  }
  static backup::restore::Tally added(const R& s) { return s.changes.added; }
  static backup::restore::Tally kept(const R& s) { return s.changes.kept; }
  static backup::restore::Tally removed(const R& s) { return s.changes.removed; }
  static constexpr auto form =
      record<R>("ImportSummary", derived("mode", &mode), derived("added", &added),
                derived("kept", &kept), derived("removed", &removed));
};

}  // namespace record_form
