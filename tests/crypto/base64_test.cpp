/*
 * Holds the Base64 codec to a single spelling for each byte string. The first table is checked in
 * both directions, so encode must produce the padded standard alphabet and decode must undo it.
 * The second lists near misses that decode must refuse, each with a fragment its error message has
 * to contain.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace b64 = util::base64;

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"f", "Zg=="},
                                                                  {"fo", "Zm8="},
                                                                  {"foo", "Zm9v"},
                                                                  {"foob", "Zm9vYg=="},
                                                                  {"fooba", "Zm9vYmE="},
                                                                  {"foobar", "Zm9vYmFy"},
                                                                  {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [plain, text] : cases) {
    // Going through a byte vector keeps values above 0x7f intact. The bytes fb ff bf split into
    // 62, 63, 62, 63, which gives "+/+/" and covers the last two alphabet characters.
    std::vector<uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(b64::encode(bytes), text);
    auto back = b64::decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error().text;
    EXPECT_EQ(back.value(), bytes);
  }
}

TEST(Base64, RefusesEverythingButTheCanonicalForm) {
  // Length is reported ahead of content: "Zm9v Zg==" has nine characters and a space, and the hint
  // is the length. In "Zh==" the h is 33, binary 100001, and its low four bits belong to no byte,
  // so only g, 32, is accepted there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Zg", "length"},       // padding missing
      {"Zg=", "length"},      // short padding
      {"Zm9v\n", "length"},   // line break
      {"Zm 9", "byte 0x20"},  // inner space (length is fine)
      {"Zm9v Zg==", "length"},
      {"Zh==", "trailing bits"},  // stray bits after one byte
      {"Zm9=", "trailing bits"},  // stray bits after two bytes
      {"Zm-v", "'-'"},            // URL-safe alphabet
      {"Zm_v", "'_'"},
      {"!!!!", "'!'"},
      {"====", "padding"},
      {"Z===", "padding"},
      {"Zg=a", "padding"},      // data after padding
      {"Zg==Zg==", "padding"},  // padding in the middle
      {"Zm\xc3\xa9", "byte 0xc3"},
  };
  for (const auto& [text, hint] : cases) {
    auto r = b64::decode(text);
    ASSERT_FALSE(r) << "accepted: " << text;
    EXPECT_NE(r.error().text.find(hint), std::string::npos) << text << " -> " << r.error().text;
  }
}
