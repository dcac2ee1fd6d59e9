#include "crypto/key_derive.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

// Why this is hand-written rather than PKCS5_PBKDF2_HMAC: the data key costs 600000 iterations
// per command, and the generic path re-runs the HMAC init/update/final machinery (context copies,
// buffer bookkeeping, padding) twice per iteration. PBKDF2's iterations always hash one 32-byte
// block under fixed HMAC keys, so the inner and outer SHA-256 states after the key pads can be
// computed once, and each iteration reduces to exactly two raw compressions on a pre-padded block.
// That is the floor for this construction, and it runs on OpenSSL's own (SHA-NI / AVX) block code.
//
// SHA256_Init/Update/Final/Transform are deprecated in OpenSSL 3 in favour of EVP, which offers
// no access to a raw compression on a prepared state. The warning is silenced for this file's
// code only; the functions remain part of OpenSSL 3's public ABI.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace crypto::key_derive {
namespace {

constexpr size_t kBlock = SHA256_CBLOCK;          // 64
constexpr size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

// Chaining values of SHA-256 after absorbing (key xor pad) for the inner and outer hash.
struct HmacStates {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

HmacStates prepare_states(std::span<const uint8_t> password) {
  std::array<uint8_t, kBlock> key{};
  if (password.size() > kBlock) {
    SHA256(password.data(), password.size(), key.data());
  } else if (!password.empty()) {
    std::memcpy(key.data(), password.data(), password.size());
  }
  std::array<uint8_t, kBlock> pad{};
  HmacStates s{};
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<uint8_t>(key[i] ^ 0x36);
  SHA256_Init(&s.inner);
  SHA256_Update(&s.inner, pad.data(), kBlock);
  for (size_t i = 0; i < kBlock; ++i) pad[i] = static_cast<uint8_t>(key[i] ^ 0x5c);
  SHA256_Init(&s.outer);
  SHA256_Update(&s.outer, pad.data(), kBlock);
  OPENSSL_cleanse(key.data(), key.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  return s;
}

void store_be(const SHA256_CTX& ctx, uint8_t* out) {
  for (size_t i = 0; i < 8; ++i) {
    const uint32_t w = ctx.h[i];
    out[4 * i] = static_cast<uint8_t>(w >> 24);
    out[4 * i + 1] = static_cast<uint8_t>(w >> 16);
    out[4 * i + 2] = static_cast<uint8_t>(w >> 8);
    out[4 * i + 3] = static_cast<uint8_t>(w);
  }
}

// A 64-byte block holding a 32-byte message that follows one already-absorbed 64-byte block:
// message, 0x80, zeros, and the total bit length 768 big-endian.
void pad_digest_block(uint8_t* block) {
  std::memset(block + kDigest, 0, kBlock - kDigest);
  block[kDigest] = 0x80;
  block[kBlock - 2] = 0x03;  // 768 = 0x0300
  block[kBlock - 1] = 0x00;
}

// One output block T_i = U_1 xor ... xor U_c.
void derive_block(const HmacStates& s, std::span<const uint8_t> salt, uint32_t block_index,
                  uint32_t iterations, uint8_t* t_out) {
  // U_1 = HMAC(P, S || INT(i)) goes through the ordinary streaming path: the salt has any length.
  const uint8_t index_be[4] = {
      static_cast<uint8_t>(block_index >> 24), static_cast<uint8_t>(block_index >> 16),
      static_cast<uint8_t>(block_index >> 8), static_cast<uint8_t>(block_index)};
  alignas(16) uint8_t inner_block[kBlock];
  alignas(16) uint8_t outer_block[kBlock];
  SHA256_CTX ctx = s.inner;
  SHA256_Update(&ctx, salt.data(), salt.size());
  SHA256_Update(&ctx, index_be, sizeof index_be);
  SHA256_Final(outer_block, &ctx);
  ctx = s.outer;
  SHA256_Update(&ctx, outer_block, kDigest);
  SHA256_Final(inner_block, &ctx);

  uint32_t t[8];  // T as SHA-256 words, so the loop can xor the chaining values directly
  for (size_t i = 0; i < 8; ++i) {
    t[i] = (uint32_t{inner_block[4 * i]} << 24) | (uint32_t{inner_block[4 * i + 1]} << 16) |
           (uint32_t{inner_block[4 * i + 2]} << 8) | uint32_t{inner_block[4 * i + 3]};
  }
  pad_digest_block(inner_block);
  pad_digest_block(outer_block);

  // U_j = HMAC(P, U_{j-1}): two compressions on prepared states, nothing else.
  SHA256_CTX work;
  for (uint32_t j = 1; j < iterations; ++j) {
    std::memcpy(work.h, s.inner.h, sizeof work.h);
    SHA256_Transform(&work, inner_block);
    store_be(work, outer_block);
    std::memcpy(work.h, s.outer.h, sizeof work.h);
    SHA256_Transform(&work, outer_block);
    store_be(work, inner_block);
    for (size_t i = 0; i < 8; ++i) t[i] ^= work.h[i];
  }
  SHA256_CTX result;
  std::memcpy(result.h, t, sizeof t);
  store_be(result, t_out);

  OPENSSL_cleanse(&ctx, sizeof ctx);
  OPENSSL_cleanse(&work, sizeof work);
  OPENSSL_cleanse(&result, sizeof result);
  OPENSSL_cleanse(t, sizeof t);
  OPENSSL_cleanse(inner_block, sizeof inner_block);
  OPENSSL_cleanse(outer_block, sizeof outer_block);
}

}  // namespace

void pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                        uint32_t iterations, std::span<uint8_t> out) {
  HmacStates states = prepare_states(password);
  uint8_t block[kDigest];
  uint32_t index = 1;
  for (size_t done = 0; done < out.size(); done += kDigest, ++index) {
    derive_block(states, salt, index, std::max<uint32_t>(iterations, 1), block);
    std::memcpy(out.data() + done, block, std::min(kDigest, out.size() - done));
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(&states, sizeof states);
}

DerivedKey derive_key(std::string_view password, std::optional<std::span<const uint8_t>> salt) {
  DerivedKey result;
  if (salt) {
    result.salt.assign(salt->begin(), salt->end());
  } else {
    result.salt.resize(kSaltLength);
    if (RAND_bytes(result.salt.data(), static_cast<int>(kSaltLength)) != 1) {
      // Without the system's random source no safe salt exists; continuing with a predictable
      // one would silently weaken every key made from it.
      std::abort();
    }
  }
  result.key.resize(kKeyLength);
  pbkdf2_hmac_sha256({reinterpret_cast<const uint8_t*>(password.data()), password.size()},
                     result.salt, kIterations, result.key);
  return result;
}

}  // namespace crypto::key_derive

#pragma GCC diagnostic pop
