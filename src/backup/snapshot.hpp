#pragma once
// Reading everything a backup holds out of the database.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "backup/contents.hpp"
#include "db/connection.hpp"
#include "util/result.hpp"

namespace backup::snapshot {

// Every row of every table but user_state and the data-key salt, run under the caller's lock.
// Encrypted values are decrypted with `data_key`; one that does not decrypt (written under
// another account's key) is kept in its stored form and marked sealed. Pictures, thumbnails and
// recognised text are opened with `data_key` from under `data_dir`; a picture that does not open
// is left out and counted in `unreadable_images` (its sealed file is bound to a path a restore
// cannot give it back).
// With `all_sealed` (the app lock is on) every value and the notes are stored sealed and are
// read the same way.
Result<Contents> read(db::Connection& conn, const std::filesystem::path& data_dir,
                      std::span<const uint8_t> data_key, bool all_sealed = false);

// How many of each record the database holds now (for comparing with a backup).
struct Counts {
  int64_t types = 0;
  int64_t certs = 0;
  int64_t images = 0;
  int64_t resumes = 0;
};
Result<Counts> count_local(db::Connection& conn);

// How many local records `known(kind, id)` does not name; kind is 't'ype, 'c'ertificate,
// 'i'mage or 'r'ésumé.
Result<Counts> count_local_only(db::Connection& conn,
                                const std::function<bool(char, const std::string&)>& known);

}  // namespace backup::snapshot
