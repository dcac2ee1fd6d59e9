#pragma once
// The app lock: an unlock password (and a recovery key, and optionally the desktop keyring)
// without which the data key cannot be made. While the lock is on, the database's salt is
// stored only wrapped (crypto/secret_wrap) in the setting "app_lock", every certificate value and
// the notes are stored sealed, and the unwrapped salt lives only in the database's session
// (services/vault_session) between unlock and lock.
//
// Turning the lock on or off re-seals the values, writes or removes the record and removes or
// writes the clear salt in one transaction, then empties the log (secure delete is on), so a kill
// at any point leaves the vault openable with the old or the new secret and no clear salt stays
// in the file, its log or its free pages.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "crypto/secret_wrap.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "services/keyring.hpp"
#include "util/secret_text.hpp"

namespace services::app_lock {

struct State {
  bool enabled = false;
  bool locked = false;
  int32_t auto_lock_minutes = 5;  // 0: never
  std::string keyring;            // "unavailable", "off" or "on"
  int32_t failed_attempts = 0;
  int64_t retry_after_seconds = 0;
};

struct Enabled {
  std::string recovery_key;  // shown once
};

inline constexpr size_t kMinPasswordChars = 8;
// The typed confirmation erase_local_data asks for.
inline constexpr std::string_view kEraseConfirmation = "删除本机数据";

// `keyring` may be null (no keyring on this platform): "unavailable".
CommandResult<State> state(db::Database& db, Keyring* keyring);

CommandResult<Enabled> enable(db::Database& db, const crypto::secret_wrap::KdfParams& kdf,
                              const util::SecretText& password);
CommandResult<State> unlock(db::Database& db, Keyring* keyring, const util::SecretText& password);
// Opens the vault with the recovery key and sets a new unlock password (the keyring's copy, if
// any, is removed: it belonged to the old password).
CommandResult<State> unlock_with_recovery_key(db::Database& db, Keyring* keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& recovery_key,
                                              const util::SecretText& new_password);
CommandResult<State> unlock_with_keyring(db::Database& db, Keyring* keyring);
// Immediate: forgets the salt and the key, derives nothing.
CommandResult<State> lock(db::Database& db, Keyring* keyring);
CommandResult<State> change_password(db::Database& db, Keyring* keyring,
                                     const crypto::secret_wrap::KdfParams& kdf,
                                     const util::SecretText& old_password,
                                     const util::SecretText& new_password);
CommandResult<State> disable(db::Database& db, Keyring* keyring, const util::SecretText& password);
CommandResult<State> set_auto_lock(db::Database& db, Keyring* keyring, int32_t minutes);
CommandResult<State> set_keyring(db::Database& db, Keyring* keyring, bool enabled);
// Only while locked, and only with the confirmation typed exactly: empties the database in
// place (the schema and presets made again) and removes every picture file.
CommandResult<State> erase_local_data(db::Database& db, Keyring* keyring,
                                      const std::filesystem::path& data_dir,
                                      const std::string& confirmation);

}  // namespace services::app_lock
