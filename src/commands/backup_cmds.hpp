#pragma once
// Encrypted backups: export to the desktop folder, look inside one, restore from one.
// Passwords arrive as SecretText, wiped once the call is over; no error text ever contains them.
#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/kdf.hpp"
#include "backup/restore.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/json_forms.hpp"
#include "util/secret_text.hpp"

namespace commands::backup_cmds {

inline constexpr size_t kMinPasswordChars = 10;

// Counts of the four kinds of record.
struct RecordCounts {
  int64_t types = 0;
  int64_t certs = 0;
  int64_t images = 0;
  int64_t resumes = 0;
};

// What a backup holds, and what a replace would lose here.
struct BackupSummary {
  int32_t format_version = 0;
  std::string created_at;
  std::string app_version;
  RecordCounts contents;
  int64_t deleted_certs = 0;  // of contents.certs, those deleted (kept for completeness)
  int64_t settings = 0;
  int64_t unreadable_values = 0;  // values that were already unreadable when exported
  int64_t unreadable_images = 0;  // pictures left out because they could not be opened then
  RecordCounts local;             // what this data folder holds now
  RecordCounts local_only;        // of those, what the backup lacks (lost by a replace)
};

struct ImportSummary {
  backup::restore::Summary changes;
};

// Writes "zennick-backup_%Y%m%d_%H%M%S.zkbak" (never over an existing file) into the desktop
// folder and returns its path. The password needs at least 10 characters.
// `data_dir` holds the image files; `kdf` is the key derivation's cost.
CommandResult<std::string> export_backup(db::Database& db, const std::filesystem::path& data_dir,
                                         const std::filesystem::path& desktop_dir,
                                         const backup::kdf::Params& kdf,
                                         const util::SecretText& password);

CommandResult<BackupSummary> inspect_backup(db::Database& db, const std::string& path,
                                            const util::SecretText& password);

// mode: "merge" or "replace" (see backup::restore::Mode). All or nothing.
CommandResult<ImportSummary> import_backup(db::Database& db, const std::filesystem::path& data_dir,
                                           const std::string& path,
                                           const util::SecretText& password,
                                           const std::string& mode);

}  // namespace commands::backup_cmds

// The JSON forms of the summaries.
namespace record_form {

template <>
struct Describe<commands::backup_cmds::RecordCounts> {
  using R = commands::backup_cmds::RecordCounts;
  static constexpr auto form =
      record<R>("RecordCounts", member("types", &R::types), member("certs", &R::certs),
                member("images", &R::images), member("resumes", &R::resumes));
};

template <>
struct Describe<commands::backup_cmds::BackupSummary> {
  using R = commands::backup_cmds::BackupSummary;
  static constexpr auto form =
      record<R>("BackupSummary", member("formatVersion", &R::format_version),
                member("createdAt", &R::created_at), member("appVersion", &R::app_version),
                member("contents", &R::contents), member("deletedCerts", &R::deleted_certs),
                member("settings", &R::settings), member("unreadableValues", &R::unreadable_values),
                member("unreadableImages", &R::unreadable_images), member("local", &R::local),
                member("localOnly", &R::local_only));
};

template <>
struct Describe<backup::restore::Tally> {
  using R = backup::restore::Tally;
  static constexpr auto form =
      record<R>("RestoreTally", member("types", &R::types), member("certs", &R::certs),
                member("images", &R::images), member("resumes", &R::resumes),
                member("settings", &R::settings));
};

template <>
struct Describe<commands::backup_cmds::ImportSummary> {
  using R = commands::backup_cmds::ImportSummary;
  static std::string mode(const R& s) {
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
