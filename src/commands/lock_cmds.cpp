/*
 * Hands each app lock request to the app_lock service, unwrapping the shared keyring handle to a
 * plain pointer on the way. The caller's handle keeps its ownership, and an empty handle arrives
 * in the service as null. Apart from enabling, every call answers with a State, so the caller can
 * refresh its view from the return value.
 */
#include "commands/lock_cmds.hpp"

namespace commands::lock_cmds {

namespace lock_service = services::app_lock;

CommandResult<State> get_app_lock(db::Database& db, KeyringHandle& keyring) {
  return lock_service::state(db, keyring.get());
}

// Takes no keyring, unlike the other requests. The result is an Enabled with the recovery key, so
// a caller that wants the lock state asks get_app_lock afterwards.
CommandResult<Enabled> enable_app_lock(db::Database& db, const crypto::secret_wrap::KdfParams& kdf,
                                       const util::SecretText& password) {
  return lock_service::enable(db, kdf, password);
}

CommandResult<State> unlock(db::Database& db, KeyringHandle& keyring,
                            const util::SecretText& password) {
  return lock_service::unlock(db, keyring.get(), password);
}

// The KDF parameters come along wherever a new password is set: here, when enabling and when
// changing the password. unlock and disable_app_lock receive an existing password and go without.
CommandResult<State> unlock_with_recovery_key(db::Database& db, KeyringHandle& keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& recovery_key,
                                              const util::SecretText& new_password) {
  return lock_service::unlock_with_recovery_key(db, keyring.get(), kdf, recovery_key, new_password);
}

CommandResult<State> unlock_with_keyring(db::Database& db, KeyringHandle& keyring) {
  return lock_service::unlock_with_keyring(db, keyring.get());
}

CommandResult<State> lock(db::Database& db, KeyringHandle& keyring) {
  return lock_service::lock(db, keyring.get());
}

CommandResult<State> change_app_lock_password(db::Database& db, KeyringHandle& keyring,
                                              const crypto::secret_wrap::KdfParams& kdf,
                                              const util::SecretText& old_password,
                                              const util::SecretText& new_password) {
  return lock_service::change_password(db, keyring.get(), kdf, old_password, new_password);
}

CommandResult<State> disable_app_lock(db::Database& db, KeyringHandle& keyring,
                                      const util::SecretText& password) {
  return lock_service::disable(db, keyring.get(), password);
}

// The minutes are not range-checked before they reach the service.
CommandResult<State> set_auto_lock(db::Database& db, KeyringHandle& keyring, int32_t minutes) {
  return lock_service::set_auto_lock(db, keyring.get(), minutes);
}

CommandResult<State> set_app_lock_keyring(db::Database& db, KeyringHandle& keyring, bool enabled) {
  return lock_service::set_keyring(db, keyring.get(), enabled);
}

// The confirmation text is passed on unexamined; whether it is enough to erase the data is for the
// service to decide.
CommandResult<State> erase_local_data(db::Database& db, KeyringHandle& keyring,
                                      const std::filesystem::path& data_dir,
                                      const std::string& confirmation) {
  return lock_service::erase_local_data(db, keyring.get(), data_dir, confirmation);
}

}  // namespace commands::lock_cmds
