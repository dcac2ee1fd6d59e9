/*
 * Builds a backup file by compressing the payload, deriving keys, encoding the header and
 * encrypting; opening parses the header, derives the keys from the salt and settings found there,
 * compares the password check, decrypts and only then decompresses. Both directions run the cipher
 * inside the file buffer through gcm_in_place(), with the encoded header as additional data. Both
 * also take their size limit from payload_limit() and the ciphertext length, so they agree on what
 * fits when given the same limits.
 */
#include "backup/container.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "backup/compression.hpp"

namespace backup::container {
namespace {

using format::Failure;
using format::OpenError;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// EVP updates take int lengths: feed large payloads in pieces.
constexpr size_t kPiece = size_t{1} << 30;

// AES-256-GCM in place over `data`, with `aad`; encrypts and writes `tag`, or decrypts and
// checks it. OpenSSL rather than libsodium: libsodium's AES-GCM needs AES-NI and caps the size.
bool gcm_in_place(bool encrypt, std::span<const uint8_t, 32> key, std::span<const uint8_t> nonce,
                  std::span<const uint8_t> aad, std::span<uint8_t> data, uint8_t* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce loaded. The -1 keeps the direction set by the first call.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), -1) != 1) {
    return false;
  }
  int len = 0;
  // A null output pointer makes OpenSSL authenticate these bytes without encrypting them; they
  // have to go in before the data.
  if (EVP_CipherUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return false;
  }
  // With 2.5 GiB of data the pieces are 1, 1 and 0.5 GiB. Empty data skips the loop and still gets
  // a tag.
  for (size_t at = 0; at < data.size(); at += kPiece) {
    const int n = static_cast<int>(std::min(kPiece, data.size() - at));
    if (EVP_CipherUpdate(ctx.get(), data.data() + at, &len, data.data() + at, n) != 1) return false;
  }
  // When decrypting, the expected tag must be set before the final call, which does the
  // comparison. By then `data` already holds unverified plaintext, so a caller must discard it
  // when this function returns false.
  if (!encrypt &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, format::kTagLength, tag) != 1) {
    return false;
  }
  uint8_t none[16];
  if (EVP_CipherFinal_ex(ctx.get(), none, &len) != 1) return false;
  if (encrypt &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, format::kTagLength, tag) != 1) {
    return false;
  }
  return true;
}

OpenError fail(Failure f, const std::string& detail = {}) {
  return {f, format::failure_text(f, detail)};
}

}  // namespace

// With the defaults, `room` is 4096 - 64 = 4032 MiB, so a ciphertext above 4032 / 256 = 15.75 MiB
// gets the full cap, while 10 MiB gets 2560 + 64 = 2624 MiB. Dividing `room` instead of
// multiplying the length keeps a huge length from overflowing, and a ratio of 0 returns early
// because it cannot divide.
uint64_t payload_limit(uint64_t ciphertext_length, const Limits& limits) {
  const uint64_t cap = limits.max_payload;
  const uint64_t room = cap - std::min<uint64_t>(cap, limits.slack);
  if (limits.max_ratio == 0) return std::min<uint64_t>(cap, limits.slack);
  if (ciphertext_length > room / limits.max_ratio) return cap;
  return ciphertext_length * limits.max_ratio + std::min<uint64_t>(cap, limits.slack);
}

Result<std::vector<uint8_t>> seal(std::span<const uint8_t> payload,
                                  std::span<const uint8_t> password, const kdf::Params& params,
                                  const Limits& reader) {
  auto compressed = compression::compress(payload);
  if (!compressed) return std::move(compressed).error();
  if (payload.size() > payload_limit(compressed.value().size(), reader)) {
    return Error{"备份内容超出本程序能读回的大小"};
  }
  if (sodium_init() < 0) return Error{"libsodium could not start"};

  format::Header h;
  h.params = params;
  randombytes_buf(h.salt.data(), h.salt.size());
  randombytes_buf(h.nonce.data(), h.nonce.size());
  kdf::Keys keys;
  if (auto s = kdf::derive(password, h.salt, params, keys); !s) return std::move(s).error();
  h.password_check = keys.check;
  h.ciphertext_length = compressed.value().size();
  // The header is encoded once every field is final: its bytes are authenticated with the
  // ciphertext, so a later change would make the tag fail.
  const auto header = format::encode_header(h);

  std::vector<uint8_t> file;
  file.reserve(header.size() + compressed.value().size() + format::kTagLength);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), compressed.value().begin(), compressed.value().end());
  compressed.value() = {};
  file.resize(file.size() + format::kTagLength);
  // The compressed vector has just been emptied, so the length comes from the header field. GCM
  // output is as long as its input, which lets the body be encrypted where it lies.
  std::span<uint8_t> body(file.data() + header.size(), h.ciphertext_length);
  if (!gcm_in_place(true, keys.cipher, h.nonce, header, body, file.data() + file.size() - 16)) {
    return Error{"AES-256-GCM encryption failed"};
  }
  return file;
}

Result<std::vector<uint8_t>, OpenError> open(std::span<uint8_t> file,
                                             std::span<const uint8_t> password,
                                             const Limits& limits) {
  auto parsed = format::parse_header(file, limits.kdf);
  if (!parsed) return std::move(parsed).error();
  const format::Header& h = parsed.value();

  kdf::Keys keys;
  if (auto s = kdf::derive(password, h.salt, h.params, keys); !s) {
    return fail(Failure::TooLarge, "密钥派生所需内存不足");
  }
  // A mismatch returns before the body is touched, so `file` still holds its ciphertext at this
  // point.
  if (!kdf::same_check(keys.check, h.password_check)) return fail(Failure::WrongPassword);

  std::span<const uint8_t> header(file.data(), format::kHeaderLength);
  // parse_header() accepted the file only if its size is exactly header, ciphertext and tag, so
  // the body and the 16 tag bytes after it lie within `file`.
  std::span<uint8_t> body(file.data() + format::kHeaderLength, h.ciphertext_length);
  uint8_t* tag = body.data() + body.size();
  if (!gcm_in_place(false, keys.cipher, h.nonce, header, body, tag)) {
    return fail(Failure::DamagedPayload);
  }
  auto plain = compression::decompress(body, payload_limit(h.ciphertext_length, limits));
  if (!plain) {
    // decompress() sets this code only for a declared size over the limit; its other errors count
    // as damage, although the tag matched.
    if (plain.error().too_large()) return fail(Failure::TooLarge);
    return fail(Failure::DamagedPayload, "无法解压");
  }
  return std::move(plain).value();
}

}  // namespace backup::container
