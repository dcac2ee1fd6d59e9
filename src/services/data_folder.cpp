#include "services/data_folder.hpp"

#include "crypto/key_mgr.hpp"
#include "db/migrations.hpp"
#include "db/preset_catalogue.hpp"
#include "services/pictures.hpp"

namespace services::data_folder {

Status<PrepareFailure> prepare(db::Database& db, const std::filesystem::path& data_dir) {
  {
    auto guard = db.lock();
    if (auto s = db::migrations::run(guard.conn()); !s) {
      return PrepareFailure{"migrating the database schema", s.error().text};
    }
    if (auto s = db::preset_catalogue::seed_preset_types(guard.conn()); !s) {
      return PrepareFailure{"seeding the preset certificate types", s.error().text};
    }
    // Turning the app lock on empties the log once it has committed; a stop in between would
    // leave the clear salt's old page there until the next checkpoint, so one runs now.
    auto lock_on = crypto::key_mgr::lock_is_on(guard.conn());
    if (!lock_on) return PrepareFailure{"reading the app lock's state", lock_on.error().text};
    if (lock_on.value()) {
      if (auto s = guard->truncate_log(); !s) {
        return PrepareFailure{"emptying the write-ahead log", s.error().text};
      }
    }
  }
  if (auto s = pictures::remove_orphan_files(db, data_dir); !s) {
    return PrepareFailure{"removing picture files without a record", s.error().text};
  }
  return Unit{};
}

}  // namespace services::data_folder
