/*
 * Declares the requests that turn the app lock on and off, open and close it and change its
 * settings, and describes the record forms of its two result types. Once the lock is enabled with
 * a password, it can be opened by password, recovery key or keyring, each through its own call.
 * The Describe specialisations at the end pair C++ members with record names, so a member can be
 * renamed without changing the record as long as its string stays.
 */
#pragma once
// The app lock (see services/app_lock.hpp). Passwords and recovery keys arrive as SecretText,
// wiped once the call is over; no error text ever contains them.
#include <filesystem>
#include <memory>
#include <string>

#include "crypto/secret_wrap.hpp"
#include "db/connection.hpp"
#include "models/app_error.hpp"
#include "models/json_forms.hpp"
#include "services/app_lock.hpp"
#include "services/keyring.hpp"
#include "util/secret_text.hpp"

namespace commands::lock_cmds {

using services::app_lock::Enabled;
using services::app_lock::State;
using KeyringHandle = std::shared_ptr<services::Keyring>;

CommandResult<State> get_app_lock(db::Database& db, KeyringHandle& keyring);
CommandResult<Enabled> enable_app_lock(db::Database& db, const crypto::secret_wrap::KdfParams& kdf,
                                       const util::SecretText& password);
CommandResult<State> unlock(db::Database& db, KeyringHandle& keyring,
                            const util::SecretText& password);
// Two arguments of the same type stand side by side, as in change_app_lock_password, so swapping
// them still compiles. The existing secret comes first, then the new password.
CommandResult<State> unlock_with_recovery_key(db::Database& db, KeyringHandle& keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& recovery_key,
                                              const util::SecretText& new_password);
CommandResult<State> unlock_with_keyring(db::Database& db, KeyringHandle& keyring);
CommandResult<State> lock(db::Database& db, KeyringHandle& keyring);
CommandResult<State> change_app_lock_password(db::Database& db, KeyringHandle& keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& old_password,
                                              const util::SecretText& new_password);
CommandResult<State> disable_app_lock(db::Database& db, KeyringHandle& keyring,
                                      const util::SecretText& password);
CommandResult<State> set_auto_lock(db::Database& db, KeyringHandle& keyring, int32_t minutes);
CommandResult<State> set_app_lock_keyring(db::Database& db, KeyringHandle& keyring, bool enabled);
// The confirmation is an ordinary string, not SecretText, so it must not carry a password.
CommandResult<State> erase_local_data(db::Database& db, KeyringHandle& keyring,
                                      const std::filesystem::path& data_dir,
                                      const std::string& confirmation);

}  // namespace commands::lock_cmds

namespace record_form {

// Ties each record name to a member of the lock state, for example "autoLockMinutes" to
// auto_lock_minutes. Whoever reads the record depends on these strings, and a member added to
// State gets a name only when it is listed here too.
template <>
struct Describe<services::app_lock::State> {
  using R = services::app_lock::State;
  static constexpr auto form =
      record<R>("AppLockState", member("enabled", &R::enabled), member("locked", &R::locked),
                member("autoLockMinutes", &R::auto_lock_minutes), member("keyring", &R::keyring),
                member("failedAttempts", &R::failed_attempts),
                member("retryAfterSeconds", &R::retry_after_seconds));
};

// The recovery key is the only member listed, so the whole record has to be treated as a secret.
template <>
struct Describe<services::app_lock::Enabled> {
  using R = services::app_lock::Enabled;
  static constexpr auto form = record<R>("AppLockEnabled", member("recoveryKey", &R::recovery_key));
};

}  // namespace record_form
