#pragma once
// PBKDF2-HMAC-SHA256 (RFC 8018 with RFC 2104 HMAC) and the data-key derivation built on it.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/secret_bytes.hpp"

namespace crypto::key_derive {

inline constexpr uint32_t kIterations = 600000;
inline constexpr size_t kKeyLength = 32;
inline constexpr size_t kSaltLength = 16;

struct DerivedKey {
  util::SecretBytes key;      // 32 bytes, wiped when it goes away
  std::vector<uint8_t> salt;  // the salt used
};

// The data key: PBKDF2-HMAC-SHA256 over the pass phrase's UTF-8 bytes, 600000 iterations,
// 32 bytes. Without a salt, 16 fresh random bytes are drawn and returned as the salt used.
DerivedKey derive_key(std::string_view password, std::optional<std::span<const uint8_t>> salt);

// General PBKDF2-HMAC-SHA256: fills `out` (any length) from `iterations` (>= 1) rounds.
void pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        uint32_t iterations, std::span<uint8_t> out);

}  // namespace crypto::key_derive
