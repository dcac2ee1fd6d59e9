#include "crypto/key_mgr.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <string>

#include "crypto/key_derive.hpp"
#include "db/settings_repo.hpp"
#include "db/user_repo.hpp"
#include "util/base64.hpp"
#include "util/build_config.hpp"

namespace crypto::key_mgr {
namespace {

// Names the program and the key scheme version. Every stored cipher text depends on it:
// it must never change.
constexpr std::string_view kPassphrasePrefix = "zennick-dkey-v1:";
static_assert(kPassphrasePrefix.size() == 16);

// The database's salt; made and stored on first use, never replaced afterwards, and never made
// while the app lock is on.
Result<util::SecretBytes> read_or_create_salt(db::Connection& conn) {
  auto stored = db::settings_repo::read_value(conn, kSaltSetting);
  if (!stored) return stored.error();
  if (stored.value()) {
    auto decoded = util::base64::decode(*stored.value());
    OPENSSL_cleanse(stored.value()->data(), stored.value()->size());
    if (!decoded) return decoded.error();
    util::SecretBytes salt(decoded.value().begin(), decoded.value().end());
    OPENSSL_cleanse(decoded.value().data(), decoded.value().size());
    return salt;
  }
  auto on = lock_is_on(conn);
  if (!on) return on.error();
  if (on.value()) return Error{"the app lock is on: the data key's salt is not stored in clear"};

  util::SecretBytes salt(key_derive::kSaltLength);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return Error{"random source unavailable"};
  }
  if (auto s = store_clear_salt(conn, salt); !s) return s.error();
  return salt;
}

}  // namespace

Result<util::SecretText> passphrase_material(db::Connection& conn) {
  // The signed-in account id, or the fallback pass phrase while nobody is signed in. An empty
  // id fails: deriving from the prefix alone would give every such store the same key.
  auto user = db::user_repo::get_user(conn);
  if (!user) return user.error();
  if (!user.value()) return util::SecretText(std::string(build_config::fallback_passphrase));
  if (user.value()->id.empty()) return Error{"the signed-in account has an empty id"};
  return util::SecretText(std::move(user.value()->id));
}

Result<util::SecretBytes> key_from_salt(db::Connection& conn, std::span<const uint8_t> salt) {
  auto material = passphrase_material(conn);
  if (!material) return material.error();
  std::string passphrase(kPassphrasePrefix);
  passphrase += material.value().view();
  auto derived = key_derive::derive_key(passphrase, salt);
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  OPENSSL_cleanse(derived.salt.data(), derived.salt.size());
  return std::move(derived.key);
}

Result<util::SecretBytes> get_encryption_key(db::Connection& conn) {
  auto salt = read_or_create_salt(conn);
  if (!salt) return salt.error();
  return key_from_salt(conn, salt.value());
}

Result<util::SecretBytes> clear_salt(db::Connection& conn) {
  return read_or_create_salt(conn);
}

Status<> store_clear_salt(db::Connection& conn, std::span<const uint8_t> salt) {
  return db::settings_repo::write_value(conn, kSaltSetting, util::base64::encode(salt));
}

Status<> delete_clear_salt(db::Connection& conn) {
  return db::settings_repo::delete_value(conn, kSaltSetting);
}

Result<bool> lock_is_on(db::Connection& conn) {
  auto record = db::settings_repo::read_value(conn, kLockSetting);
  if (!record) return record.error();
  return record.value().has_value();
}

}  // namespace crypto::key_mgr
