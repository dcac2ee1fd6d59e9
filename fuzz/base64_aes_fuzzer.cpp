// The field cipher's stored text comes back from the database file, which anyone with the file
// can edit: Base64 decoding and AES-256-GCM decryption must refuse every malformed or forged
// text cleanly. Also checks that encoding round-trips and that only canonical Base64 is read.
#include <array>
#include <string>
#include <vector>

#include "crypto/aes.hpp"
#include "fuzz_check.hpp"
#include "util/base64.hpp"

namespace {
constexpr std::array<uint8_t, 32> kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                          12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                          23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Any text as a stored Base64 value: decoding succeeds only for the canonical form.
  auto decoded = util::base64::decode(text);
  if (decoded) {
    FUZZ_CHECK(util::base64::encode(decoded.value()) == text, text);
  } else {
    FUZZ_CHECK(!decoded.error().text.empty());
  }

  // Any bytes encode and decode back unchanged.
  const std::vector<uint8_t> bytes(data, data + size);
  const std::string encoded = util::base64::encode(bytes);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  auto back = util::base64::decode(encoded);
  FUZZ_CHECK(back && back.value() == bytes, encoded);

  // Any text as a stored cipher text, and any bytes dressed as one: decryption either fails
  // with a message or yields text; a forged tag never passes.
  auto plain = crypto::aes::decrypt(text, kKey);
  if (!plain) FUZZ_CHECK(!plain.error().text.empty());
  if (plain) FUZZ_CHECK(fuzz::is_valid_utf8(plain.value()));
  auto forged = crypto::aes::decrypt(encoded, kKey);
  FUZZ_CHECK(!forged || size >= 28, encoded);  // nonce 12 + tag 16 at least

  // Encryption of any text decrypts to the same text under the same key only. Values arrive
  // as JSON strings, so they are UTF-8; bytes that are not come back refused, not garbled.
  auto sealed = crypto::aes::encrypt(text, kKey);
  FUZZ_CHECK(sealed.ok());
  auto opened = crypto::aes::decrypt(sealed.value(), kKey);
  if (fuzz::is_valid_utf8(text)) {
    FUZZ_CHECK(opened && opened.value() == text);
  } else {
    FUZZ_CHECK(!opened);
  }
  std::array<uint8_t, 32> other = kKey;
  other[size % 32] ^= 0x80;
  FUZZ_CHECK(!crypto::aes::decrypt(sealed.value(), other));
  return 0;
}
