/*
 * Stores settings as text under string keys and reads them back, holding the database guard for
 * the whole of each call. Reads report no errors: a failed lookup counts as no value, which get
 * replaces with a default and zoom returns as none. Writes do report storage errors, and save
 * groups its three in one transaction.
 */
#include "services/settings.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <utility>

#include "db/settings_repo.hpp"
#include "db/transaction.hpp"

namespace services::settings {
namespace {

namespace repo = db::settings_repo;

// The stored text of `key`; none when it is missing or cannot be read.
std::optional<std::string> stored(db::Connection& conn, std::string_view key) {
  auto value = repo::read_value(conn, key);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

bool is_zoom_step(int32_t percent) {
  return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps);
}

}  // namespace

AppSettings get(db::Database& db) {
  auto guard = db.lock();
  AppSettings s;
  s.theme = stored(guard.conn(), "theme").value_or("light");
  s.language = stored(guard.conn(), "language").value_or("zh-CN");
  // An absent value compares unequal to the text, so it reads as false without a default.
  s.master_password_set = stored(guard.conn(), "master_password_set") == "true";
  return s;
}

CommandResult<Unit> save(db::Database& db, const AppSettings& settings) {
  auto guard = db.lock();
  // Declared after guard, so tx is destroyed before the lock is released, also when a failed write
  // returns early.
  ZN_TRY_ASSIGN(auto tx, ErrorKind::Storage, db::Transaction::begin(guard.conn()));
  const std::pair<const char*, std::string_view> values[] = {
      {"theme", settings.theme},
      {"language", settings.language},
      {"master_password_set", settings.master_password_set ? "true" : "false"}};
  for (const auto& [key, value] : values) {
    ZN_TRY(ErrorKind::Storage, repo::write_value(guard.conn(), key, value));
  }
  ZN_TRY(ErrorKind::Storage, tx.commit());
  return Unit{};
}

std::optional<int32_t> zoom(db::Database& db) {
  auto guard = db.lock();
  auto text = stored(guard.conn(), "zoom");
  if (!text) return std::nullopt;
  // The whole text must be the number: "125 " or "1.25" are not read as 125 or 1.
  int32_t percent = 0;
  const char* end = text->data() + text->size();
  auto [stop, ec] = std::from_chars(text->data(), end, percent);
  // "120" parses but is no step, and a number too large for int32_t sets ec; both give none.
  if (ec != std::errc{} || stop != end || !is_zoom_step(percent)) return std::nullopt;
  return percent;
}

CommandResult<Unit> save_zoom(db::Database& db, int32_t percent) {
  // Checked before the lock is taken, with the same test zoom applies on reading.
  if (!is_zoom_step(percent)) {
    return AppError::storage("缩放比例只能是 50% 到 300% 之间的预设档位，收到 " +
                             std::to_string(percent) + "%");
  }
  auto guard = db.lock();
  ZN_TRY(ErrorKind::Storage, repo::write_value(guard.conn(), "zoom", std::to_string(percent)));
  return Unit{};
}

}  // namespace services::settings
