#include "services/data_folder.hpp"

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
  }
  if (auto s = pictures::remove_orphan_files(db, data_dir); !s) {
    return PrepareFailure{"removing picture files without a record", s.error().text};
  }
  return Unit{};
}

}  // namespace services::data_folder
