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

constexpr const char* kSaltKey = "encryption_salt";

// The signed-in account id, or the fallback pass phrase while nobody is signed in. An empty id
// fails: deriving from the prefix alone would give every such store the same key.
Result<std::string> passphrase_material(db::Connection& conn) {
  auto user = db::user_repo::get_user(conn);
  if (!user) return user.error();
  if (!user.value()) return std::string(build_config::fallback_passphrase);
  if (user.value()->id.empty()) return Error{"the signed-in account has an empty id"};
  return std::move(user.value()->id);
}

// The database's salt; made and stored on first use, never replaced afterwards.
Result<std::vector<uint8_t>> read_or_create_salt(db::Connection& conn) {
  auto stored = db::settings_repo::read_value(conn, kSaltKey);
  if (!stored) return stored.error();
  if (stored.value()) return util::base64::decode(*stored.value());

  std::vector<uint8_t> salt(key_derive::kSaltLength);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return Error{"random source unavailable"};
  }
  if (auto s = db::settings_repo::write_value(conn, kSaltKey, util::base64::encode(salt)); !s) {
    return s.error();
  }
  return salt;
}

}  // namespace

Result<util::SecretBytes> get_encryption_key(db::Connection& conn) {
  auto material = passphrase_material(conn);
  if (!material) return material.error();
  auto salt = read_or_create_salt(conn);
  if (!salt) return salt.error();

  std::string passphrase(kPassphrasePrefix);
  passphrase += material.value();
  auto derived = key_derive::derive_key(passphrase, std::span<const uint8_t>(salt.value()));
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  return std::move(derived.key);
}

}  // namespace crypto::key_mgr
