#include "crypto/aes.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <vector>

#include "util/base64.hpp"

namespace crypto::aes {
namespace {

constexpr size_t kKeyLength = 32;
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;

constexpr const char* kBadKey = "密钥长度必须为32字节";
constexpr const char* kEncryptFailed = "AES加密失败: ";
constexpr const char* kBase64Failed = "Base64解码失败: ";
constexpr const char* kTooShort = "加密数据格式错误：长度不足";
constexpr const char* kDecryptFailed = "AES解密失败: ";

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// AES-256-GCM fetched from the provider once. Passing EVP_aes_256_gcm() instead makes every
// init look the implementation up again, which costs more than sealing a short value.
const EVP_CIPHER* gcm() {
  static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return fetched ? fetched : EVP_aes_256_gcm();
}

// OpenSSL's most recent queued error, or `fallback` when the call failed without queueing one
// (a GCM tag mismatch, for one). Clears the queue so no stale text leaks into a later call.
std::string openssl_error(const char* fallback) {
  unsigned long code = ERR_peek_last_error();
  std::string text = fallback;
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text = buf;
  }
  ERR_clear_error();
  return text;
}

// Position of the first byte that does not begin a well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF), or nullopt when the whole text is UTF-8.
std::optional<size_t> invalid_utf8_at(const std::vector<uint8_t>& s) {
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t c = s[i];
    size_t len = 0;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<uint8_t>> seal(std::span<const uint8_t> plain, std::span<const uint8_t> key,
                                  std::span<const uint8_t> associated) {
  if (key.size() != kKeyLength) return Error{kBadKey};

  std::vector<uint8_t> sealed(kNonceLength + plain.size() + kTagLength);
  if (RAND_bytes(sealed.data(), static_cast<int>(kNonceLength)) != 1) {
    return Error{std::string(kEncryptFailed) + openssl_error("random source unavailable")};
  }
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error{std::string(kEncryptFailed) + openssl_error("out of memory")};

  int len = 0;
  uint8_t* body = sealed.data() + kNonceLength;
  if (EVP_EncryptInit_ex(ctx.get(), gcm(), nullptr, key.data(), sealed.data()) != 1 ||
      (!associated.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, associated.data(),
                                                static_cast<int>(associated.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), body, &len, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagLength),
                          body + plain.size()) != 1) {
    return Error{std::string(kEncryptFailed) + openssl_error("cipher refused the data")};
  }
  return sealed;
}

Result<std::vector<uint8_t>> open(std::span<const uint8_t> sealed, std::span<const uint8_t> key,
                                  std::span<const uint8_t> associated) {
  if (key.size() != kKeyLength) return Error{kBadKey};
  if (sealed.size() < kNonceLength) return Error{kTooShort};
  if (sealed.size() < kNonceLength + kTagLength) {
    return Error{std::string(kDecryptFailed) + "data shorter than the authentication tag"};
  }

  const size_t body_len = sealed.size() - kNonceLength - kTagLength;
  const uint8_t* body = sealed.data() + kNonceLength;
  std::vector<uint8_t> plain(body_len);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Error{std::string(kDecryptFailed) + openssl_error("out of memory")};
  int len = 0;
  // The tag is passed as non-const by the ctrl interface but only read.
  auto* tag = const_cast<uint8_t*>(body + body_len);
  if (EVP_DecryptInit_ex(ctx.get(), gcm(), nullptr, key.data(), sealed.data()) != 1 ||
      (!associated.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated.data(),
                                                static_cast<int>(associated.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, body, static_cast<int>(body_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength), tag) !=
          1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &len) != 1) {
    return Error{std::string(kDecryptFailed) + openssl_error("authentication tag mismatch")};
  }
  return plain;
}

Result<std::string> encrypt(std::string_view plain_text, std::span<const uint8_t> key) {
  auto sealed =
      seal(std::span(reinterpret_cast<const uint8_t*>(plain_text.data()), plain_text.size()), key);
  if (!sealed) return std::move(sealed).error();
  return util::base64::encode(sealed.value());
}

Result<std::string> decrypt(std::string_view stored_text, std::span<const uint8_t> key) {
  if (key.size() != kKeyLength) return Error{kBadKey};
  auto decoded = util::base64::decode(stored_text);
  if (!decoded) return Error{std::string(kBase64Failed) + decoded.error().text};
  auto plain = open(decoded.value(), key);
  if (!plain) return std::move(plain).error();
  if (auto bad = invalid_utf8_at(plain.value())) {
    return Error{"invalid UTF-8 sequence at byte " + std::to_string(*bad)};
  }
  return std::string(plain.value().begin(), plain.value().end());
}

struct FieldOpener::State {
  CipherCtx ctx{EVP_CIPHER_CTX_new()};
  bool ready = false;
  // libsodium's AES-256-GCM with the expanded key and GHASH table made once: opening a short
  // value then costs a fraction of a trip through OpenSSL's provider layer (which takes locks
  // on every call). Used only where the processor has AES-NI and PCLMUL; otherwise the
  // OpenSSL context above opens the same format.
  bool fast = false;
  crypto_aead_aes256gcm_state fast_state{};
  std::vector<uint8_t> sealed;
  std::vector<uint8_t> plain;
};

FieldOpener::FieldOpener(std::span<const uint8_t> key) : state_(std::make_unique<State>()) {
  if (key.size() != kKeyLength) return;
  static_assert(crypto_aead_aes256gcm_NPUBBYTES == kNonceLength);
  static_assert(crypto_aead_aes256gcm_ABYTES == kTagLength);
  if (sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() == 1 &&
      crypto_aead_aes256gcm_beforenm(&state_->fast_state, key.data()) == 0) {
    state_->fast = true;
    state_->ready = true;
    return;
  }
  // The key is set now; each value then only sets its nonce.
  state_->ready = state_->ctx &&
                  EVP_DecryptInit_ex(state_->ctx.get(), gcm(), nullptr, key.data(), nullptr) == 1;
  ERR_clear_error();
}

FieldOpener::~FieldOpener() {
  sodium_memzero(&state_->fast_state, sizeof state_->fast_state);
  OPENSSL_cleanse(state_->sealed.data(), state_->sealed.capacity());
  OPENSSL_cleanse(state_->plain.data(), state_->plain.capacity());
}

namespace {
// Grows a reused buffer, wiping the old storage first so no opened text is left in freed memory.
void grow_wiped(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.capacity() < size) {
    OPENSSL_cleanse(buffer.data(), buffer.capacity());
    buffer = std::vector<uint8_t>();
    buffer.reserve(size);
  }
  buffer.resize(size);
}
}  // namespace

Result<size_t> FieldOpener::open_to_buffer(std::string_view stored_text) {
  if (!state_->ready) return Error{kBadKey};
  std::vector<uint8_t>& sealed = state_->sealed;
  grow_wiped(sealed, stored_text.size() / 4 * 3);
  if (auto decoded = util::base64::decode_into(stored_text, sealed); !decoded) {
    return Error{std::string(kBase64Failed) + decoded.error().text};
  }
  if (sealed.size() < kNonceLength) return Error{kTooShort};
  if (sealed.size() < kNonceLength + kTagLength) {
    return Error{std::string(kDecryptFailed) + "data shorter than the authentication tag"};
  }
  const size_t body_len = sealed.size() - kNonceLength - kTagLength;
  const uint8_t* body = sealed.data() + kNonceLength;
  const uint8_t* tag = body + body_len;
  std::vector<uint8_t>& plain = state_->plain;
  grow_wiped(plain, body_len);
  bool opened = false;
  if (state_->fast) {
    opened = crypto_aead_aes256gcm_decrypt_detached_afternm(plain.data(), nullptr, body, body_len,
                                                            tag, nullptr, 0, sealed.data(),
                                                            &state_->fast_state) == 0;
  } else {
    EVP_CIPHER_CTX* ctx = state_->ctx.get();
    int len = 0;
    opened = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, sealed.data()) == 1 &&
             EVP_DecryptUpdate(ctx, plain.data(), &len, body, static_cast<int>(body_len)) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagLength),
                                 const_cast<uint8_t*>(tag)) == 1 &&
             EVP_DecryptFinal_ex(ctx, plain.data() + len, &len) == 1;
  }
  if (!opened) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error{std::string(kDecryptFailed) + openssl_error("authentication tag mismatch")};
  }
  if (auto bad = invalid_utf8_at(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Error{"invalid UTF-8 sequence at byte " + std::to_string(*bad)};
  }
  return body_len;
}

Result<std::string> FieldOpener::decrypt(std::string_view stored_text) {
  auto len = open_to_buffer(stored_text);
  if (!len) return std::move(len).error();
  std::string text(reinterpret_cast<const char*>(state_->plain.data()), len.value());
  OPENSSL_cleanse(state_->plain.data(), len.value());
  return text;
}

Result<Unit> FieldOpener::open_in_place(std::string& value) {
  auto len = open_to_buffer(value);
  if (!len) return std::move(len).error();
  // The opened text is shorter than its sealed form, so the string keeps its storage: no
  // allocation, and the cipher text is overwritten rather than freed.
  value.assign(reinterpret_cast<const char*>(state_->plain.data()), len.value());
  OPENSSL_cleanse(state_->plain.data(), len.value());
  return Unit{};
}

}  // namespace crypto::aes
