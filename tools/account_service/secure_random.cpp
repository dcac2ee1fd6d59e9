#include "secure_random.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>

namespace account_service {

std::optional<std::string> six_digit_code() {
  constexpr uint64_t kRange = 1'000'000;
  // The largest multiple of kRange that fits in 32 bits: draws at or above it are redrawn.
  constexpr uint64_t kLimit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % kRange);
  for (;;) {
    std::array<unsigned char, 4> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) return std::nullopt;
    const uint64_t v =
        (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3];
    if (v >= kLimit) continue;
    char out[8];
    std::snprintf(out, sizeof out, "%06u", static_cast<unsigned>(v % kRange));
    return std::string(out, 6);
  }
}

std::optional<std::string> new_token() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, 33> b{};  // 32 random bytes plus a zero byte to fill the last group
  if (RAND_bytes(b.data(), 32) != 1) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < 33; i += 3) {
    const uint32_t group = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(group >> shift) & 63]);
  }
  out.resize(43);  // 256 bits = 42 full characters and 4 bits of a 43rd
  OPENSSL_cleanse(b.data(), b.size());
  return out;
}

}  // namespace account_service
