#include "util/base64.hpp"

#include <array>

// Hand-written on purpose: OpenSSL's decoders are lenient (EVP_DecodeBlock and the BIO filter
// skip whitespace, do not insist on canonical padding and ignore stray low bits), while a stored
// text must have exactly one accepted spelling.
namespace util::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kTable = make_table();

std::string describe_char(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static const char* hex = "0123456789abcdef";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 0xF];
}

}  // namespace

std::string encode(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

Result<Unit> decode_into(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  if (text.size() % 4 != 0) {
    return Error{"invalid length " + std::to_string(text.size()) + " (not a multiple of 4)"};
  }
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;
  const size_t data_chars = text.size() - padding;
  out.resize(data_chars * 6 / 8);

  // Whole groups of four characters first (three bytes each), then the one or two leftover
  // bytes of a padded group. An invalid character sets the sign bit of `bad`, checked once
  // per group so the common path has no per-character branch.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  uint8_t* o = out.data();
  const size_t whole = data_chars / 4 * 4;
  size_t i = 0;
  for (; i < whole; i += 4) {
    const int8_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]],
                 d = kTable[in[i + 3]];
    if ((a | b | c | d) < 0) break;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *o++ = static_cast<uint8_t>(v >> 16);
    *o++ = static_cast<uint8_t>(v >> 8);
    *o++ = static_cast<uint8_t>(v);
  }
  uint32_t acc = 0;
  int bits = 0;
  for (; i < data_chars; ++i) {
    const auto c = in[i];
    const int8_t v = kTable[c];
    if (v == kInvalid) {
      out.clear();
      if (c == '=') return Error{"invalid padding at offset " + std::to_string(i)};
      return Error{"invalid character " + describe_char(c) + " at offset " + std::to_string(i)};
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *o++ = static_cast<uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // After the last data character 2 (one "=") or 4 (two "=") bits remain; they must be zero.
  if (acc != 0) {
    out.clear();
    return Error{"non-zero trailing bits in the last character at offset " +
                 std::to_string(data_chars - 1)};
  }
  return Unit{};
}

Result<std::vector<uint8_t>> decode(std::string_view text) {
  std::vector<uint8_t> out;
  if (auto done = decode_into(text, out); !done) return done.error();
  return out;
}

}  // namespace util::base64
