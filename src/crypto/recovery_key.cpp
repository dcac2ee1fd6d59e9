#include "crypto/recovery_key.hpp"

#include <openssl/crypto.h>
#include <sodium.h>

#include <array>

#include "crypto/secret_wrap.hpp"

// Hand-written: the encoding is 30 lines, and the base32 libraries packaged for Debian use the
// RFC 4648 alphabet, whose I, L, O and 0/1 are the look-alikes a hand-copied key must avoid.
namespace crypto::recovery_key {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kDataChars = 26;  // ceil(128 / 5)
constexpr size_t kCheckChars = 2;
constexpr size_t kGroup = 4;

// Ten check bits: an unkeyed BLAKE2b of the bytes, so one wrong or swapped character is caught.
std::array<char, kCheckChars> check_of(std::span<const uint8_t> bytes) {
  std::array<uint8_t, 16> h{};
  crypto_generichash(h.data(), h.size(), bytes.data(), bytes.size(), nullptr, 0);
  const unsigned bits = (unsigned{h[0]} << 2) | (h[1] >> 6);
  return {kAlphabet[(bits >> 5) & 31], kAlphabet[bits & 31]};
}

// The value of one typed character, the look-alikes read as the digits they resemble.
int value_of(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'O') c = '0';
  if (c == 'I' || c == 'L') c = '1';
  const size_t at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

util::SecretText format(std::span<const uint8_t> bytes) {
  std::string chars;
  chars.reserve(kDataChars + kCheckChars);
  unsigned acc = 0;
  int held = 0;
  for (uint8_t b : bytes) {
    acc = (acc << 8) | b;
    held += 8;
    while (held >= 5) {
      chars.push_back(kAlphabet[(acc >> (held - 5)) & 31]);
      held -= 5;
    }
  }
  if (held > 0) chars.push_back(kAlphabet[(acc << (5 - held)) & 31]);
  for (char c : check_of(bytes)) chars.push_back(c);
  std::string grouped;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (i > 0 && i % kGroup == 0) grouped.push_back('-');
    grouped.push_back(chars[i]);
  }
  OPENSSL_cleanse(chars.data(), chars.size());
  OPENSSL_cleanse(&acc, sizeof acc);
  return util::SecretText(std::move(grouped));
}

Fresh make() {
  util::SecretBytes bytes = secret_wrap::random_bytes(kBytes);
  util::SecretText text = format(bytes);
  return {std::move(bytes), std::move(text)};
}

std::optional<util::SecretBytes> parse(std::string_view typed) {
  if (typed.size() > 128) return std::nullopt;
  std::array<int, kDataChars + kCheckChars> values{};
  size_t n = 0;
  for (char c : typed) {
    if (c == '-' || c == ' ' || c == '\t') continue;
    const int v = value_of(c);
    if (v < 0 || n == values.size()) return std::nullopt;
    values[n++] = v;
  }
  if (n != values.size()) return std::nullopt;
  util::SecretBytes bytes;
  bytes.reserve(kBytes);
  unsigned acc = 0;
  int held = 0;
  for (size_t i = 0; i < kDataChars; ++i) {
    acc = (acc << 5) | static_cast<unsigned>(values[i]);
    held += 5;
    if (held >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc >> (held - 8)));
      held -= 8;
    }
  }
  // 130 bits were written for 128: the two left over are zero in a well-formed key.
  const bool padding_clear = (acc & ((1u << held) - 1)) == 0;
  const auto check = check_of(bytes);
  const bool checks =
      kAlphabet[values[kDataChars]] == check[0] && kAlphabet[values[kDataChars + 1]] == check[1];
  OPENSSL_cleanse(values.data(), sizeof values);
  OPENSSL_cleanse(&acc, sizeof acc);
  if (bytes.size() != kBytes || !padding_clear || !checks) return std::nullopt;
  return bytes;
}

}  // namespace crypto::recovery_key
