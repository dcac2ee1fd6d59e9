#pragma once
// What the dispatcher hands to command bodies: the shared database and the few values the
// platform (window shell or headless runner) resolves once at start-up.
#include <filesystem>
#include <memory>
#include <string>

#include "backup/kdf.hpp"
#include "commands/exported_files.hpp"
#include "crypto/secret_wrap.hpp"
#include "db/connection.hpp"
#include "images/picture_decoder.hpp"
#include "images/scan_maker.hpp"
#include "ocr/recogniser.hpp"
#include "services/keyring.hpp"
#include "util/folder_lock.hpp"

namespace app {

struct PlatformPaths {
  std::filesystem::path data_dir;     // per-user application-data directory
  std::filesystem::path desktop_dir;  // where résumé exports are written
  std::filesystem::path recogniser;   // absolute path of the text recogniser program
  std::string account_base_url;       // base URL of the account service
  // Key-derivation cost of new backups; only tests lower it (reading follows each file's header).
  backup::kdf::Params backup_kdf = backup::kdf::kDefault;
  // The picture helper (absolute path of zennick-picture) and its limits; only tests lower them.
  images::PictureDecoder pictures = {};
  // The scan helper (absolute path of zennick-scan) and its limits.
  images::Scanner scans = {};
  // Key-derivation cost of new app lock passwords; only tests lower it (unlocking follows the
  // stored record).
  crypto::secret_wrap::KdfParams lock_kdf = crypto::secret_wrap::kDefaultKdf;
};

struct Context {
  // The data folder's lock, held as long as the context lives; declared first so that it is
  // released last, after the database has closed.
  std::unique_ptr<util::FolderLock> folder_lock;
  std::unique_ptr<db::Database> database;  // the only shared state
  PlatformPaths paths;
  commands::FileOpener opener;       // set by the window shell; empty in headless runners
  commands::ExportedFiles exported;  // this session's exports, the only files that may be opened
  // The text recogniser kept running between recognitions; ended with the context.
  ocr::RecogniserChild recogniser;
  // The desktop keyring for the app lock, handed over by the window or the headless runner;
  // null where there is none.
  std::shared_ptr<services::Keyring> keyring;
};

}  // namespace app
