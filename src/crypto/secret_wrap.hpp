#pragma once
// Keeping a small secret (the data key's salt while the app lock is on) wrapped: sealed with
// XChaCha20-Poly1305 (libsodium) under a key made from a password by Argon2id, or under a random
// key kept elsewhere (the desktop keyring). Each wrapped copy carries its own Argon2id settings,
// salt and nonce; the name of its slot is bound in as additional data, so a copy cannot be moved
// into another slot.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret_bytes.hpp"

namespace crypto::secret_wrap {

struct KdfParams {
  uint32_t passes = 0;      // Argon2id opslimit
  uint32_t memory_kib = 0;  // memlimit / 1024
};

// About 0.55 s of one core on the development machine (bench/lock reports unlocking, which adds
// the data key's PBKDF2): each guess at an unlock password costs an attacker that much.
inline constexpr KdfParams kDefaultKdf{3, 160 * 1024};
// What a stored copy may ask of this machine: twice the default in each measure, so a stored
// record cannot make unlocking hang or exhaust memory; libsodium's own floor below.
inline constexpr KdfParams kMaxKdf{kDefaultKdf.passes * 2, kDefaultKdf.memory_kib * 2};
inline constexpr KdfParams kMinKdf{1, 8};

inline constexpr size_t kKeyBytes = 32;

// One wrapped copy. For a password slot, `kdf` and `salt` say how its key is made; a slot under
// a stored random key leaves them empty.
struct Wrapped {
  KdfParams kdf{};
  std::vector<uint8_t> salt;   // 16 bytes for a password slot
  std::vector<uint8_t> nonce;  // 24 bytes
  std::vector<uint8_t> box;    // cipher text and 16-byte tag
};

// Argon2id over `password` with a fresh random salt and `kdf`, then seals `secret`.
Result<Wrapped> wrap_with_password(std::span<const uint8_t> secret,
                                   std::span<const uint8_t> password, const KdfParams& kdf,
                                   std::string_view slot);
// Makes the key again from the copy's own settings and opens it. Error::wrong_secret() when
// the password does not open it (or the copy was altered); other failures name themselves.
// Settings outside [kMinKdf, kMaxKdf] are refused before any work.
Result<util::SecretBytes> unwrap_with_password(const Wrapped& w, std::span<const uint8_t> password,
                                               std::string_view slot);

// The same under a 32-byte random key instead of a password.
Result<Wrapped> wrap_with_key(std::span<const uint8_t> secret, std::span<const uint8_t> key,
                              std::string_view slot);
Result<util::SecretBytes> unwrap_with_key(const Wrapped& w, std::span<const uint8_t> key,
                                          std::string_view slot);

// `n` random bytes from libsodium.
util::SecretBytes random_bytes(size_t n);

// A copy as one line of text and back ("v1" fields separated by '.', bytes in base64); reading
// bounds every field.
std::string to_text(const Wrapped& w);
Result<Wrapped> from_text(std::string_view text);

}  // namespace crypto::secret_wrap
