/*
 * Converts between the Header struct and its fixed byte layout, and words the failures for the
 * person. Parsing goes from the cheapest and most general question to the most specific: is there
 * a file, is it a backup, can this version read it, is the header intact, are its settings
 * acceptable, does the length fit. The first check that fails decides which Failure is reported,
 * so reordering them changes what people are told. No password is needed for any of this.
 */
#include "backup/format.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace backup::format {
namespace {

// The put and get helpers shift bytes by hand, so the layout does not depend on the host's byte
// order: 0x0102 is stored as 02 01.
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get_u32(const uint8_t* p) {
  uint32_t v = 0;
  // Starts at the last byte, the most significant one, and shifts it up as the lower bytes follow.
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Hashes the 72 bytes before the checksum field, so `header` must have at least that many. No key
// is involved, which lets a reader verify it before deriving anything.
std::array<uint8_t, 16> checksum(const uint8_t* header) {
  std::array<uint8_t, 16> sum{};
  crypto_generichash(sum.data(), sum.size(), header, kChecksumOffset, nullptr, 0);
  return sum;
}

OpenError fail(Failure f, const std::string& detail = {}) {
  return {f, failure_text(f, detail)};
}

}  // namespace

std::array<uint8_t, kHeaderLength> encode_header(const Header& h) {
  std::array<uint8_t, kHeaderLength> out{};
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  put_u16(&out[8], h.version);
  out[10] = h.kdf;
  out[11] = h.compression;
  put_u32(&out[12], h.params.passes);
  put_u32(&out[16], h.params.memory_kib);
  std::copy(h.salt.begin(), h.salt.end(), out.begin() + 20);
  std::copy(h.nonce.begin(), h.nonce.end(), out.begin() + 36);
  put_u64(&out[48], h.ciphertext_length);
  std::copy(h.password_check.begin(), h.password_check.end(), out.begin() + 56);
  // The checksum covers all fields above, so it is computed after the last of them is written.
  const auto sum = checksum(out.data());
  std::copy(sum.begin(), sum.end(), out.begin() + kChecksumOffset);
  return out;
}

Result<Header, OpenError> parse_header(std::span<const uint8_t> file, const kdf::Limits& limits) {
  // Taking the smaller length keeps first() in range for a file shorter than a header.
  return parse_header(file.first(std::min(file.size(), kHeaderLength)), file.size(), limits);
}

Result<Header, OpenError> parse_header(std::span<const uint8_t> head, uint64_t file_size,
                                       const kdf::Limits& limits) {
  if (head.size() > kHeaderLength || head.size() > file_size) return fail(Failure::Unreadable);
  // Only whole-header reads are cut short by the file's end.
  if (head.size() < kHeaderLength && head.size() != file_size) return fail(Failure::Unreadable);
  const std::span<const uint8_t> file = head;
  if (file.empty()) return fail(Failure::Empty);
  // A file shorter than the magic that agrees with it so far is a cut-off backup.
  const size_t magic_part = std::min(file.size(), kMagic.size());
  // A 3-byte file holding 89 5A 4B passes here and is reported as truncated below; any differing
  // byte makes it not a backup.
  if (!std::equal(kMagic.begin(), kMagic.begin() + magic_part, file.begin())) {
    return fail(Failure::NotABackup);
  }
  // Ten bytes are the 8 of the magic plus the 2 of the version, the least needed for the next
  // read.
  if (file.size() < 10) return fail(Failure::Truncated);
  Header h;
  h.version = get_u16(&file[8]);
  // The version is read before the checksum: a later format may lay out its header otherwise.
  if (h.version > kVersion) return fail(Failure::NewerVersion, std::to_string(h.version));
  if (file.size() < kHeaderLength) return fail(Failure::Truncated);
  const auto sum = checksum(file.data());
  if (sodium_memcmp(sum.data(), &file[kChecksumOffset], sum.size()) != 0) {
    return fail(Failure::DamagedHeader);
  }
  if (h.version == 0) return fail(Failure::DamagedHeader, "格式版本为 0");
  h.kdf = file[10];
  h.compression = file[11];
  if (h.kdf != kKdfArgon2id13) return fail(Failure::DamagedHeader, "未知的密钥派生算法");
  if (h.compression != kCompressionZstd) return fail(Failure::DamagedHeader, "未知的压缩方式");
  h.params = {get_u32(&file[12]), get_u32(&file[16])};
  // Settings below the minimum count as damage, while those above the reader's limits are reported
  // as too large. Both are settled here, before a caller spends time or memory on the derivation.
  if (h.params.passes < kdf::kMinPasses || h.params.memory_kib < kdf::kMinMemoryKib) {
    return fail(Failure::DamagedHeader, "密钥派生参数无效");
  }
  if (!kdf::acceptable(h.params, limits)) return fail(Failure::TooLarge, "密钥派生参数超出上限");
  std::copy_n(&file[20], kSaltLength, h.salt.begin());
  std::copy_n(&file[36], kNonceLength, h.nonce.begin());
  h.ciphertext_length = get_u64(&file[48]);
  std::copy_n(&file[56], kCheckLength, h.password_check.begin());
  // This cannot wrap: `head` is a full header by now and was checked to be no longer than
  // `file_size`.
  const uint64_t body = file_size - kHeaderLength;
  // The first test keeps the sum from wrapping when the length field is huge. For a ciphertext of
  // 100 bytes the body must be 116, so the file 204: 203 is truncated and 205 has trailing data.
  if (h.ciphertext_length > UINT64_MAX - kTagLength || body < h.ciphertext_length + kTagLength) {
    return fail(Failure::Truncated);
  }
  if (body > h.ciphertext_length + kTagLength) {
    return fail(Failure::DamagedPayload, "文件末尾有多余的数据");
  }
  return h;
}

std::string failure_text(Failure f, const std::string& detail) {
  std::string text;
  switch (f) {
    case Failure::Unreadable: text = "无法读取备份文件"; break;
    case Failure::Empty: text = "备份文件是空的"; break;
    case Failure::NotABackup: text = "这不是 Zennick 备份文件"; break;
    // Returns directly because `detail` is the version number inside the sentence; the other texts
    // get it appended after a colon.
    case Failure::NewerVersion:
      return "备份文件的格式版本 " + detail + " 比本程序支持的版本 " + std::to_string(kVersion) +
             " 新，请先升级 Zennick";
    case Failure::Truncated: text = "备份文件不完整（被截断）"; break;
    case Failure::DamagedHeader: text = "备份文件已损坏（文件头校验失败）"; break;
    case Failure::WrongPassword: text = "备份密码不正确"; break;
    case Failure::DamagedPayload: text = "备份文件已损坏（内容校验失败）"; break;
    case Failure::TooLarge: text = "备份文件超出本程序能读取的大小"; break;
  }
  if (!detail.empty()) text += "：" + detail;
  return text;
}

}  // namespace backup::format
