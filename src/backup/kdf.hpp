#pragma once
// The backup key: Argon2id (libsodium crypto_pwhash, ALG_ARGON2ID13) over the backup password
// and a random salt gives a 32-byte master key; libsodium's crypto_kdf (BLAKE2b) derives from it
// the AES-256-GCM key (subkey 1) and the 16-byte password check kept in the header (subkey 2),
// both under the context "ZKBACKUP". The check lets a wrong password be told from damaged
// contents; it costs an attacker the same Argon2id run per guess as the tag would.
#include <array>
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace backup::kdf {

struct Params {
  uint32_t passes = 0;      // opslimit
  uint32_t memory_kib = 0;  // memlimit / 1024
};

// libsodium's "moderate" setting: 3 passes over 256 MiB, about a second on a desktop machine.
// bench/backup reports its time.
inline constexpr Params kDefault{3, 256 * 1024};

// What a reader accepts from a file's header: the work a file may ask of this machine. The
// ceiling is the setting this program writes with twice over in each measure (passes and
// memory), so a later version may raise its setting up to double and stay readable, while a
// crafted header costs at most four default derivations (about four seconds and 512 MiB)
// before the password is found wrong.
inline constexpr uint32_t kHeadroom = 2;
struct Limits {
  uint32_t max_passes = kDefault.passes * kHeadroom;
  uint32_t max_memory_kib = kDefault.memory_kib * kHeadroom;
};
// libsodium's own floor for Argon2id.
inline constexpr uint32_t kMinPasses = 1;
inline constexpr uint32_t kMinMemoryKib = 8;

bool acceptable(const Params& p, const Limits& limits);

// Derived key material; wiped when it goes away.
struct Keys {
  std::array<uint8_t, 32> cipher{};
  std::array<uint8_t, 16> check{};
  Keys() = default;
  Keys(const Keys&) = delete;
  Keys& operator=(const Keys&) = delete;
  ~Keys();
};

// Fails only when libsodium cannot start or the memory cannot be had.
Status<> derive(std::span<const uint8_t> password, std::span<const uint8_t, 16> salt,
                const Params& params, Keys& out);

// Constant-time comparison of password checks.
bool same_check(std::span<const uint8_t, 16> a, std::span<const uint8_t, 16> b);

}  // namespace backup::kdf
