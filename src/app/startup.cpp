/*
 * Builds the application context in steps that each need the one before, and turns the first
 * failure into a StartupError and then into the text to show.
 */
#include "app/startup.hpp"

#include "services/data_folder.hpp"

namespace app {

Result<Context, StartupError> start_up(PlatformPaths paths) {
  // First: a second copy must not touch the folder (the sweep below would remove pictures the
  // running copy has just written).
  auto lock = util::FolderLock::acquire(paths.data_dir);
  if (!lock) {
    // Only a lock held elsewhere counts as already running; any other lock failure is reported
    // with its step.
    const bool held = lock.error().kind == util::LockRefusal::Kind::Held;
    return StartupError{"locking the data directory " + paths.data_dir.string(), lock.error().text,
                        held};
  }
  auto database = db::Database::open(paths.data_dir);
  if (!database) {
    return StartupError{"opening the database in " + paths.data_dir.string(),
                        database.error().text};
  }
  // On failure the locals go in reverse order, so the database is released before the lock.
  if (auto s = services::data_folder::prepare(*database.value(), paths.data_dir); !s) {
    return StartupError{s.error().step, s.error().text};
  }
  // paths is moved only here, since the steps above still read its data_dir.
  return Context{std::make_unique<util::FolderLock>(std::move(lock).value()),
                 std::move(database).value(),
                 std::move(paths),
                 {},
                 {},
                 ocr::RecogniserChild(),
                 nullptr};
}

std::string fatal_startup_message(const StartupError& e) {
  if (e.already_running) return e.text;
  return "zennick: fatal: start-up failed while " + e.step + ": " + e.text;
}

}  // namespace app
