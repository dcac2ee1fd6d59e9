#include "crypto/key_mgr.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <string>

#include "util/build_config.hpp"
#include "crypto/key_derive.hpp"
#include "db/row.hpp"
#include "util/base64.hpp"

namespace crypto::key_mgr {
namespace {

// Names the program and the key scheme version. Every stored cipher text depends on it:
// it must never change.
constexpr std::string_view kPassphrasePrefix = "zennick-dkey-v1:";
static_assert(kPassphrasePrefix.size() == 16);

constexpr const char* kSaltKey = "encryption_salt";

// The signed-in account id, or the fallback pass phrase while nobody is signed in. A NULL or
// empty id fails: deriving from the prefix alone would give every such store the same key.
Result<std::string> passphrase_material(db::Connection& conn) {
  auto stmt = conn.query("SELECT id FROM user_state LIMIT 1");
  if (!stmt) return stmt.error();
  auto id = db::read_optional(stmt.value(), [](db::Row& r) { return r.text(0); });
  if (!id) return id.error();
  if (!id.value()) return std::string(build_config::fallback_passphrase);
  if (id.value()->empty()) return Error{"the signed-in account has an empty id"};
  return std::move(*id.value());
}

// The database's salt; made and stored on first use, never replaced afterwards.
Result<std::vector<uint8_t>> read_or_create_salt(db::Connection& conn) {
  auto stmt = conn.query("SELECT value FROM settings WHERE key = ?1", {std::string_view(kSaltKey)});
  if (!stmt) return stmt.error();
  auto stored = db::read_optional(stmt.value(), [](db::Row& r) { return r.text(0); });
  if (!stored) return stored.error();
  if (stored.value()) return util::base64::decode(*stored.value());

  std::vector<uint8_t> salt(key_derive::kSaltLength);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    return Error{"random source unavailable"};
  }
  const std::string encoded = util::base64::encode(salt);
  if (auto s = conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                            {std::string_view(kSaltKey), std::string_view(encoded)});
      !s) {
    return s.error();
  }
  return salt;
}

}  // namespace

Result<util::SecretBytes> get_encryption_key(db::Database& database) {
  // Held through the derivation: the key must match the user and salt read under it.
  auto guard = database.lock();
  auto material = passphrase_material(guard.conn());
  if (!material) return material.error();
  auto salt = read_or_create_salt(guard.conn());
  if (!salt) return salt.error();

  std::string passphrase(kPassphrasePrefix);
  passphrase += material.value();
  auto derived = key_derive::derive_key(passphrase, std::span<const uint8_t>(salt.value()));
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  return std::move(derived.key);
}

}  // namespace crypto::key_mgr
