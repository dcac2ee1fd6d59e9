#include "app/startup.hpp"

#include "db/migrations.hpp"
#include "db/preset_catalogue.hpp"
#include "images/cert_images.hpp"

namespace app {

Result<Context, StartupError> start_up(PlatformPaths paths) {
  auto database = db::Database::open(paths.data_dir);
  if (!database) {
    return StartupError{"opening the database in " + paths.data_dir.string(),
                        database.error().text};
  }
  if (auto s = db::migrations::run(*database.value()); !s) {
    return StartupError{"migrating the database schema", s.error().text};
  }
  if (auto s = db::cert_repo::seed_preset_types(*database.value()); !s) {
    return StartupError{"seeding the preset certificate types", s.error().text};
  }
  if (auto s = images::remove_orphan_files(*database.value(), paths.data_dir); !s) {
    return StartupError{"removing picture files without a record", s.error().text};
  }
  return Context{std::move(database).value(), std::move(paths), {}, {}};
}

std::string fatal_startup_message(const StartupError& e) {
  return "zennick: fatal: start-up failed while " + e.step + ": " + e.text;
}

}  // namespace app
