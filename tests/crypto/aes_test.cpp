/*
 * Exercises the field cipher through its stored form, which is Base64 over a 12-byte nonce, the
 * AES-256-GCM ciphertext and a 16-byte tag. Most inputs come from encrypt and are then damaged,
 * while seal supplies correctly tagged texts whose plain bytes are not UTF-8, so that decrypt gets
 * past the tag and fails on the text itself. Error messages tell the stages apart: key length,
 * Base64, minimum size, tag and UTF-8. FieldOpener is then held to decrypt's outcomes over one
 * list of good and damaged texts.
 */
#include "crypto/aes.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "util/base64.hpp"

namespace aes = crypto::aes;

namespace {

std::vector<uint8_t> key_of(uint8_t fill, size_t n = 32) {
  return std::vector<uint8_t>(n, fill);
}

// compare clamps the count to the length of s, so a text shorter than the prefix is unequal and
// nothing is read past its end.
bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Seals `plain` under `key` with a chosen nonce, bypassing encrypt(): lets tests build valid
// cipher texts of content encrypt() would never produce (non-UTF-8 plain bytes).
std::string seal(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& key) {
  // The buffer is filled with 7 and its first 12 bytes are never overwritten, so they serve as the
  // nonce. The rest is room for the ciphertext, as long as the plain bytes in GCM, and the tag.
  std::vector<uint8_t> out(12 + plain.size() + 16, 7);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // No call sets the nonce length because 12 bytes is OpenSSL's default for GCM.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), out.data());
  EVP_EncryptUpdate(ctx, out.data() + 12, &len, plain.data(), static_cast<int>(plain.size()));
  // The final call adds no ciphertext in GCM, but it completes the tag, which cannot be read
  // before it.
  EVP_EncryptFinal_ex(ctx, out.data() + 12 + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 12 + plain.size());
  EVP_CIPHER_CTX_free(ctx);
  return util::base64::encode(out);
}

}  // namespace

TEST(FieldCipher, RoundTripsAnyUtf8Text) {
  const auto key = key_of(0x42);
  for (const std::string& plain :
       std::vector<std::string>{"", "a", "110101199003071234", "张三 住址：北京市朝阳区", "😀 emoji",
                                std::string(1000, 'x')}) {
    auto sealed = aes::encrypt(plain, key);
    ASSERT_TRUE(sealed) << sealed.error().text;
    auto opened = aes::decrypt(sealed.value(), key);
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_EQ(opened.value(), plain);
  }
}

TEST(FieldCipher, FreshNonceEveryTime) {
  const auto key = key_of(1);
  auto a = aes::encrypt("same text", key);
  auto b = aes::encrypt("same text", key);
  ASSERT_TRUE(a && b);
  // Equal text under an equal key must still differ in stored form, so stored values do not show
  // which records hold the same text.
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(aes::decrypt(a.value(), key).value(), "same text");
  EXPECT_EQ(aes::decrypt(b.value(), key).value(), "same text");
}

TEST(FieldCipher, StoredFormIsNonceCiphertextTagInBase64) {
  const auto key = key_of(9);
  auto sealed = aes::encrypt("11010519491231002X", key);
  ASSERT_TRUE(sealed);
  // The 18 characters take 12 + 18 + 16 = 46 bytes. Base64 turns each started group of three into
  // four characters, so 16 groups give 64.
  EXPECT_EQ(sealed.value().size(), 64u);
  auto raw = util::base64::decode(sealed.value());
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw.value().size(), 46u);  // 12 + 18 + 16
  EXPECT_EQ(util::base64::encode(raw.value()), sealed.value());
}

TEST(FieldCipher, FailureTable) {
  const auto key = key_of(3);
  const auto other = key_of(4);
  const std::string good = aes::encrypt("secret number", key).value();
  std::string flipped = good;  // still Base64, but the data changed
  // Character 20 starts at bit 120, which is byte 15 and so inside the ciphertext, after the
  // nonce. Choosing between A and B guarantees a real change whatever the random nonce produced.
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  std::string broken = good;  // no longer Base64
  broken[20] = '*';

  struct Case {
    const char* what;
    std::string text;
    std::vector<uint8_t> key;
    std::string message;  // exact, or the prefix when `prefix_only`
    bool prefix_only;
  };
  // Sixteen Base64 characters decode to 12 bytes, a bare nonce, which passes the length check and
  // fails at decryption. The three bytes of AAAA stop at the length check. At 28 bytes there is
  // room for a nonce and a tag around an empty text, so only the tag can refuse it. The 18-digit
  // plain value fails as Base64 because 18 is not a multiple of four.
  const std::vector<Case> cases = {
      {"16-byte key", good, key_of(3, 16), "密钥长度必须为32字节", false},
      {"33-byte key", good, key_of(3, 33), "密钥长度必须为32字节", false},
      {"empty key", good, {}, "密钥长度必须为32字节", false},
      {"wrong key", good, other, "AES解密失败: ", true},
      {"altered data", flipped, key, "AES解密失败: ", true},
      {"not Base64", broken, key, "Base64解码失败: ", true},
      {"plain value", "110101199003071234", key, "Base64解码失败: ", true},
      {"plain Chinese", "张三", key, "Base64解码失败: ", true},
      {"three bytes", "AAAA", key, "加密数据格式错误：长度不足", false},
      {"empty text", "", key, "加密数据格式错误：长度不足", false},
      {"twelve bytes", "AAAAAAAAAAAAAAAA", key, "AES解密失败: ", true},
      {"27 bytes", std::string(36, 'A'), key, "AES解密失败: ", true},
      {"28 bytes, bad tag", util::base64::encode(std::vector<uint8_t>(28, 0)), key,
       "AES解密失败: ", true},
      {"non-UTF-8 plain bytes", seal({0x61, 0xff, 0x62}, key), key,
       "invalid UTF-8 sequence at byte 1", false},
      {"lone surrogate", seal({0xed, 0xa0, 0x80}, key), key, "invalid UTF-8 sequence at byte 0",
       false},
      {"overlong slash", seal({0xc0, 0xaf}, key), key, "invalid UTF-8 sequence at byte 0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = aes::decrypt(c.text, c.key);
    ASSERT_FALSE(r) << "decrypted to: " << r.value();
    if (c.prefix_only) {
      EXPECT_TRUE(starts_with(r.error().text, c.message)) << r.error().text;
      // A bare prefix is not enough, because the underlying cause must be part of the message.
      EXPECT_GT(r.error().text.size(), c.message.size()) << "the cause follows the prefix";
    } else {
      EXPECT_EQ(r.error().text, c.message);
    }
  }

  auto e = aes::encrypt("x", key_of(3, 16));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text, "密钥长度必须为32字节");
}

TEST(FieldCipher, EveryOneCharacterChangeIsRejected) {
  const auto key = key_of(5);
  const std::string good = aes::encrypt("E12345678", key).value();
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  for (size_t i = 0; i < good.size(); ++i) {
    for (char c : {'A', 'z', '=', '/'}) {
      // Putting the same character back would leave a valid text that decrypts, so that case is
      // skipped.
      if (good[i] == c) continue;
      std::string changed = good;
      changed[i] = c;
      auto r = aes::decrypt(changed, key);
      ASSERT_FALSE(r) << "position " << i;
      // Which stage refuses depends on the position. The 37 sealed bytes give 52 characters ending
      // in two padding signs. At index 49 a 'z' is 51, binary 110011, whose low four bits must be
      // zero, so Base64 refuses it. An 'A' there still decodes and the tag refuses it.
      const bool still_base64 = util::base64::decode(changed).ok();
      EXPECT_TRUE(starts_with(r.error().text, still_base64 ? "AES解密失败: " : "Base64解码失败: "))
          << i << ": " << r.error().text;
    }
  }
}

// The opener for many values takes its own path (libsodium's AES-NI code where the processor
// has it): it must accept and refuse exactly what decrypt does, and give the same text.
TEST(FieldCipher, OpenerAgreesWithDecryptOnEveryInput) {
  const auto key = key_of(9);
  aes::FieldOpener opener(key);
  std::vector<std::string> stored;
  // n is a lower bound in bytes, since the text grows by whole characters: 16 gives 18 bytes. The
  // sizes lie around the 16-byte AES block and go well past it.
  for (size_t n : {0, 1, 15, 16, 17, 31, 64, 255, 1000}) {
    std::string plain;
    while (plain.size() < n) plain += (plain.size() % 3 == 0) ? "证" : "a";
    stored.push_back(aes::encrypt(plain, key).value());
  }
  // Index 2 is the 15-byte text, sealed to 43 bytes or 60 characters. The loop adds one damaged
  // copy for each of those positions.
  const std::string good = stored[2];
  for (size_t i = 0; i < good.size(); ++i) {
    std::string changed = good;
    changed[i] = changed[i] == 'A' ? 'B' : 'A';
    stored.push_back(changed);
  }
  stored.push_back(good.substr(0, 16));
  stored.push_back("not base64!");
  stored.push_back(aes::encrypt("另一把钥匙", key_of(10)).value());
  stored.push_back(seal({0xE8, 0xAF}, key));  // a cut-off character: not UTF-8

  for (const std::string& s : stored) {
    const auto expected = aes::decrypt(s, key);
    const auto got = opener.decrypt(s);
    ASSERT_EQ(got.ok(), expected.ok()) << s;
    // open_in_place overwrites its argument, so it works on a copy and s stays available for
    // comparison.
    std::string in_place = s;
    const auto opened = opener.open_in_place(in_place);
    ASSERT_EQ(opened.ok(), expected.ok()) << s;
    if (expected) {
      EXPECT_EQ(got.value(), expected.value());
      EXPECT_EQ(in_place, expected.value());
    } else {
      // Only the part before the first colon has to match, as the two paths may word the cause
      // differently. Without a colon, find returns npos and the whole message is compared.
      const auto kind_of = [](const std::string& t) { return t.substr(0, t.find(':')); };
      EXPECT_EQ(kind_of(got.error().text), kind_of(expected.error().text)) << s;
      EXPECT_EQ(in_place, s) << "a value that does not open is left as stored";
    }
  }
}
