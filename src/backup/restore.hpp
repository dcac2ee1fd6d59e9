#pragma once
// Bringing a backup's rows into the database, in one transaction.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "backup/contents.hpp"
#include "db/connection.hpp"

namespace backup::restore {

enum class Mode {
  // Adds what the database lacks, recognised by id; keeps every local record as it is. A
  // record (type, certificate, résumé) that exists locally keeps its children, except that a
  // local type gains the field definitions that added certificates' values need. A setting
  // that exists locally keeps its value. A preset type the backup has under another id
  // replaces the local preset of the same catalogue entry (same icon key) when that one is
  // unused and unedited (a fresh data folder seeds its presets with ids of its own).
  Merge,
  // Removes every local record and setting (the data-key salt and the signed-in user stay)
  // and stores the backup's.
  Replace,
};

struct Tally {
  int64_t types = 0;
  int64_t certs = 0;
  int64_t images = 0;
  int64_t resumes = 0;
  int64_t settings = 0;
};

struct Summary {
  Mode mode = Mode::Merge;
  Tally added;    // records taken from the backup
  Tally kept;     // local records the backup also had, left as they were (merge)
  Tally removed;  // local records gone (replace; merge: unused presets taken over)
};

// Failure of a restore: nothing was changed.
struct Failure {
  enum class Kind { Storage, Encryption, Files } kind;
  std::string text;
};

// Runs under the caller's lock. Values, pictures, thumbnails and recognised text are sealed
// under `data_key`, picture files written (complete, before their rows) under `data_dir`; on any
// failure the transaction is rolled back and the files written so far removed. Files of removed
// images are deleted after the commit.
// With `seal_all` (the app lock is on) every value and the notes are stored sealed.
Result<Summary, Failure> apply(db::Connection& conn, const std::filesystem::path& data_dir,
                               const Contents& contents, Mode mode,
                               std::span<const uint8_t> data_key, bool seal_all = false);

}  // namespace backup::restore
