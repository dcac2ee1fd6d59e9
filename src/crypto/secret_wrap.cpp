/*
 * Seals a short secret into a Wrapped record, opens it again, and converts the record to and from
 * one line of text. The password and key variants meet in the same seal and open helpers; the
 * password pair first runs password_key to get the 32-byte key. No state is kept here between
 * calls: settings, salt and nonce travel in the record, while the caller must supply the same slot
 * name again because it is not stored. Wrapping and unwrapping call start before any other
 * libsodium function.
 */
#include "crypto/secret_wrap.hpp"

#include <sodium.h>

#include <charconv>
#include <optional>
#include <string>

#include "util/base64.hpp"

namespace crypto::secret_wrap {
namespace {

constexpr size_t kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The wrapped secrets are small (a 16-byte salt); a stored box longer than this is not ours.
constexpr size_t kMaxSecretBytes = 256;

// The key length is a constant of our own in the header; libsodium reads exactly its own length
// through a bare pointer, so the two must agree.
static_assert(kKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and repeated calls are fine.
Status<> start() {
  if (sodium_init() < 0) return Error{"libsodium could not start"};
  return Unit{};
}

// Changing this prefix or a slot's name makes the copies already sealed under it fail to open.
std::string additional_data(std::string_view slot) {
  return "zennick-app-lock-v1/" + std::string(slot);
}

// `w` arrives with the KDF settings and salt already filled in, or empty for a random key; this
// adds the nonce and box. A 16-byte secret gives a 32-byte box.
Result<Wrapped> seal(std::span<const uint8_t> secret, std::span<const uint8_t> key,
                     std::string_view slot, Wrapped w) {
  if (key.size() != kKeyBytes) return Error{"wrapping key has the wrong length"};
  if (secret.size() > kMaxSecretBytes) return Error{"secret too long to wrap"};
  w.nonce.resize(kNonceBytes);
  // A fresh nonce for each call, since one key may seal more than once and a nonce must not repeat
  // under the same key.
  randombytes_buf(w.nonce.data(), w.nonce.size());
  w.box.resize(secret.size() + kTagBytes);
  const std::string ad = additional_data(slot);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(w.box.data(), &written, secret.data(), secret.size(),
                                             reinterpret_cast<const unsigned char*>(ad.data()),
                                             ad.size(), nullptr, w.nonce.data(), key.data());
  w.box.resize(written);
  return w;
}

Result<util::SecretBytes> open(const Wrapped& w, std::span<const uint8_t> key,
                               std::string_view slot) {
  if (key.size() != kKeyBytes) return Error{"wrapping key has the wrong length"};
  // The lower bound also keeps the subtraction below from wrapping around; the upper one limits
  // the allocation to 256 bytes.
  if (w.nonce.size() != kNonceBytes || w.box.size() < kTagBytes ||
      w.box.size() > kMaxSecretBytes + kTagBytes) {
    return Error{"wrapped secret is malformed"};
  }
  util::SecretBytes out(w.box.size() - kTagBytes);
  const std::string ad = additional_data(slot);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, w.box.data(),
                                                 w.box.size(),
                                                 reinterpret_cast<const unsigned char*>(ad.data()),
                                                 ad.size(), w.nonce.data(), key.data()) != 0) {
    // A wrong key, another slot name and altered bytes all fail the same tag check, so they cannot
    // be told apart here.
    return Error{"the password or key does not open this secret", ErrorCode::WrongSecret};
  }
  out.resize(written);
  return out;
}

// Both ends are allowed: 1 to 6 passes and 8 to 327680 KiB.
bool within(const KdfParams& p) {
  return p.passes >= kMinKdf.passes && p.passes <= kMaxKdf.passes &&
         p.memory_kib >= kMinKdf.memory_kib && p.memory_kib <= kMaxKdf.memory_kib;
}

Result<util::SecretBytes> password_key(std::span<const uint8_t> password,
                                       std::span<const uint8_t> salt, const KdfParams& kdf) {
  // crypto_pwhash takes no salt length and reads kSaltBytes from the pointer, so a shorter salt
  // would be read past its end.
  if (salt.size() != kSaltBytes) return Error{"wrapped secret is malformed"};
  util::SecretBytes key(kKeyBytes);
  // libsodium declares the password never null; an empty span may hold a null pointer.
  const char* text = password.empty() ? "" : reinterpret_cast<const char*>(password.data());
  if (crypto_pwhash(key.data(), key.size(), text, password.size(), salt.data(), kdf.passes,
                    static_cast<size_t>(kdf.memory_kib) * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Error{"not enough memory for the key derivation"};
  }
  return key;
}

// The whole text must be decimal digits that fit 32 bits: "3" is read, while "", "+3", "3x" and
// "4294967296" give none.
std::optional<uint32_t> number(std::string_view text) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

util::SecretBytes random_bytes(size_t n) {
  util::SecretBytes out(n);
  if (start()) randombytes_buf(out.data(), out.size());
  return out;
}

Result<Wrapped> wrap_with_password(std::span<const uint8_t> secret,
                                   std::span<const uint8_t> password, const KdfParams& kdf,
                                   std::string_view slot) {
  if (auto s = start(); !s) return s.error();
  if (!within(kdf)) return Error{"key derivation settings out of range"};
  Wrapped w;
  w.kdf = kdf;
  w.salt.resize(kSaltBytes);
  randombytes_buf(w.salt.data(), w.salt.size());
  auto key = password_key(password, w.salt, kdf);
  if (!key) return key.error();
  return seal(secret, key.value(), slot, std::move(w));
}

Result<util::SecretBytes> unwrap_with_password(const Wrapped& w, std::span<const uint8_t> password,
                                               std::string_view slot) {
  if (auto s = start(); !s) return s.error();
  // Checked before password_key, since the record itself sets the cost. A copy made by
  // wrap_with_key has 0 passes and is refused here.
  if (!within(w.kdf)) return Error{"key derivation settings out of range"};
  auto key = password_key(password, w.salt, w.kdf);
  if (!key) return key.error();
  return open(w, key.value(), slot);
}

Result<Wrapped> wrap_with_key(std::span<const uint8_t> secret, std::span<const uint8_t> key,
                              std::string_view slot) {
  if (auto s = start(); !s) return s.error();
  // The empty Wrapped leaves the settings at 0 and the salt empty, which from_text accepts.
  return seal(secret, key, slot, Wrapped{});
}

Result<util::SecretBytes> unwrap_with_key(const Wrapped& w, std::span<const uint8_t> key,
                                          std::string_view slot) {
  if (auto s = start(); !s) return s.error();
  return open(w, key, slot);
}

std::string to_text(const Wrapped& w) {
  return "v1." + std::to_string(w.kdf.passes) + "." + std::to_string(w.kdf.memory_kib) + "." +
         util::base64::encode(w.salt) + "." + util::base64::encode(w.nonce) + "." +
         util::base64::encode(w.box);
}

Result<Wrapped> from_text(std::string_view text) {
  // "v1" and five fields; a stored record is small, anything long is not one.
  constexpr size_t kMaxText = 1024;
  const Error malformed{"wrapped secret is malformed"};
  if (text.size() > kMaxText) return malformed;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t dot = text.find('.', start);
    // Without a further dot the piece runs to the end of the text. Empty pieces are kept, so an
    // empty salt still holds its place among the six parts.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 6 || parts[0] != "v1") return malformed;
  Wrapped w;
  auto passes = number(parts[1]);
  auto memory = number(parts[2]);
  if (!passes || !memory) return malformed;
  // The range is not checked here, because copies under a random key carry 0 and 0;
  // unwrap_with_password checks it before use.
  w.kdf = {*passes, *memory};
  auto salt = util::base64::decode(parts[3]);
  auto nonce = util::base64::decode(parts[4]);
  auto box = util::base64::decode(parts[5]);
  if (!salt || !nonce || !box) return malformed;
  w.salt = std::move(salt.value());
  w.nonce = std::move(nonce.value());
  w.box = std::move(box.value());
  if (w.nonce.size() != kNonceBytes || w.box.size() < kTagBytes ||
      w.box.size() > kMaxSecretBytes + kTagBytes ||
      (!w.salt.empty() && w.salt.size() != kSaltBytes)) {
    return malformed;
  }
  return w;
}

}  // namespace crypto::secret_wrap
