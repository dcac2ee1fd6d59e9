/*
 * Turns a password and salt into the two keys of Keys, passing through a master key that derive()
 * wipes on both paths after Argon2id has run. derive() does not call acceptable() itself, so
 * parameters read from a file's header must be bounded before they get there.
 */
#include "backup/kdf.hpp"

#include <sodium.h>

namespace backup::kdf {
namespace {
// Eight characters plus the terminating NUL. Changing this text or a subkey number changes the
// derived keys, so existing backups would no longer open.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "ZKBACKUP";
constexpr uint64_t kCipherSubkey = 1;
constexpr uint64_t kCheckSubkey = 2;
}  // namespace

bool acceptable(const Params& p, const Limits& limits) {
  return p.passes >= kMinPasses && p.passes <= limits.max_passes && p.memory_kib >= kMinMemoryKib &&
         p.memory_kib <= limits.max_memory_kib;
}

Keys::~Keys() {
  sodium_memzero(cipher.data(), cipher.size());
  sodium_memzero(check.data(), check.size());
}

Status<> derive(std::span<const uint8_t> password, std::span<const uint8_t, 16> salt,
                const Params& params, Keys& out) {
  static_assert(crypto_pwhash_SALTBYTES == 16);
  if (sodium_init() < 0) return Error{"libsodium could not start"};
  std::array<uint8_t, crypto_kdf_KEYBYTES> master{};
  // memory_kib is widened before multiplying: 262144 KiB gives 268435456 bytes, while 4194304 KiB
  // would wrap to 0 in 32 bits.
  const int rc = crypto_pwhash(
      master.data(), master.size(), reinterpret_cast<const char*>(password.data()), password.size(),
      salt.data(), params.passes, size_t{params.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13);
  if (rc != 0) {
    sodium_memzero(master.data(), master.size());
    return Error{"Argon2id failed (out of memory?)"};
  }
  crypto_kdf_derive_from_key(out.cipher.data(), out.cipher.size(), kCipherSubkey, kContext,
                             master.data());
  crypto_kdf_derive_from_key(out.check.data(), out.check.size(), kCheckSubkey, kContext,
                             master.data());
  sodium_memzero(master.data(), master.size());
  return Unit{};
}

bool same_check(std::span<const uint8_t, 16> a, std::span<const uint8_t, 16> b) {
  return sodium_memcmp(a.data(), b.data(), 16) == 0;
}

}  // namespace backup::kdf
