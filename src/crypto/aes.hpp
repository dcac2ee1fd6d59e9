#pragma once
// The field cipher: AES-256-GCM, stored as Base64 of nonce || ciphertext || tag.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace crypto::aes {
Result<std::string> encrypt(std::string_view plain_text, std::span<const uint8_t> key);
Result<std::string> decrypt(std::string_view stored_text, std::span<const uint8_t> key);
}  // namespace crypto::aes
