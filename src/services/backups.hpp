#pragma once
// Encrypted backups: export to the desktop folder, look inside one, restore from one. The one
// owner of their rules: it derives the data key once per call and holds the database lock while
// the snapshot is read or the restore applied (one transaction).
// Passwords arrive as SecretText, wiped once the call is over; no error text ever contains them.
#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/kdf.hpp"
#include "backup/restore.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "util/secret_text.hpp"

namespace services::backups {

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
CommandResult<std::string> export_to(db::Database& db, const std::filesystem::path& data_dir,
                                     const std::filesystem::path& desktop_dir,
                                     const backup::kdf::Params& kdf,
                                     const util::SecretText& password);

CommandResult<BackupSummary> inspect(db::Database& db, const std::string& path,
                                     const util::SecretText& password);

// mode: "merge" or "replace" (see backup::restore::Mode). All or nothing.
CommandResult<ImportSummary> restore_from(db::Database& db, const std::filesystem::path& data_dir,
                                          const std::string& path, const util::SecretText& password,
                                          const std::string& mode);

}  // namespace services::backups
