#pragma once
// The data key: PBKDF2-HMAC-SHA256 over the signed-in account id (or the fallback pass phrase)
// and the database's salt. Derived anew for every call; never stored.
//
// While the app lock is on, the salt is not in the database in clear: only wrapped copies are
// (the setting kLockSetting), and the caller passes the unwrapped salt in. A missing clear salt
// then never leads to a new one, which would silently change the key.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"
#include "util/secret_bytes.hpp"
#include "util/secret_text.hpp"

namespace crypto::key_mgr {

inline constexpr std::string_view kSaltSetting = "encryption_salt";
// Present exactly while the app lock is on (its content belongs to services/app_lock).
inline constexpr std::string_view kLockSetting = "app_lock";

// Runs under the caller's lock, held through the derivation so that the key matches the user
// and salt read under it. Makes and stores the salt on first use. Fails (making nothing) while
// the app lock is on: the key then comes from key_from_salt.
// The key is held in a wiping byte type: its memory is overwritten when the caller drops it.
Result<util::SecretBytes> get_encryption_key(db::Connection& conn);

// The key from `salt` and the signed-in account (or the fallback pass phrase), under the
// caller's lock.
Result<util::SecretBytes> key_from_salt(db::Connection& conn, std::span<const uint8_t> salt);

// What the key is made from besides the salt: the signed-in account id or the fallback pass
// phrase (a key derived for one is kept only while it stays the same).
Result<util::SecretText> passphrase_material(db::Connection& conn);

// The clear salt, made and stored first when there is none; fails while the app lock is on.
Result<util::SecretBytes> clear_salt(db::Connection& conn);
// Stores `salt` in clear (turning the lock off) / deletes the clear row (turning it on). The
// caller runs them in the transaction that writes or removes the lock record.
Status<> store_clear_salt(db::Connection& conn, std::span<const uint8_t> salt);
Status<> delete_clear_salt(db::Connection& conn);

// Whether the app lock's record is present.
Result<bool> lock_is_on(db::Connection& conn);

}  // namespace crypto::key_mgr
