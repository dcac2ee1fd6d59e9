#include "commands/settings_cmds.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "db/settings_repo.hpp"

namespace commands::settings_cmds {
CommandResult<AppSettings> get_settings(db::Database& db) {
  return db::settings_repo::get_settings(db);
}
CommandResult<Unit> save_settings(db::Database& db, const AppSettings& settings) {
  if (auto s = db::settings_repo::save_settings(db, settings); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return Unit{};
}

namespace {
bool is_zoom_step(int32_t percent) {
  return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps);
}
}  // namespace

CommandResult<std::optional<int32_t>> get_zoom(db::Database& db) {
  auto percent = db::settings_repo::get_zoom(db);
  if (percent && !is_zoom_step(*percent)) return std::optional<int32_t>{};
  return percent;
}

CommandResult<Unit> save_zoom(db::Database& db, int32_t percent) {
  if (!is_zoom_step(percent)) {
    return AppError::storage("缩放比例只能是 50% 到 300% 之间的预设档位，收到 " +
                             std::to_string(percent) + "%");
  }
  if (auto s = db::settings_repo::save_zoom(db, percent); !s) {
    return AppError::from(ErrorKind::Storage, s.error());
  }
  return Unit{};
}
}  // namespace commands::settings_cmds
