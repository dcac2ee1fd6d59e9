// The app lock's wrapped copies and its recovery key: what opens them, what does not, and what a
// stored copy may not ask of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "crypto/recovery_key.hpp"
#include "crypto/secret_wrap.hpp"

namespace {

namespace wrap = crypto::secret_wrap;
namespace rk = crypto::recovery_key;

std::vector<uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

const wrap::KdfParams kFast{1, 8};
const std::vector<uint8_t> kSecret = bytes("sixteen-byte-slt");

TEST(SecretWrap, OnlyThePasswordAndSlotItWasMadeForOpenACopy) {
  const auto w =
      wrap::wrap_with_password(kSecret, bytes("right-password"), kFast, "password").value();
  const auto again = wrap::from_text(wrap::to_text(w)).value();
  auto opened = wrap::unwrap_with_password(again, bytes("right-password"), "password");
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::vector<uint8_t>(opened.value().begin(), opened.value().end()), kSecret);

  struct Case {
    const char* what;
    std::string password;
    std::string slot;
  };
  for (const Case& c : {Case{"a wrong password", "wrong-password", "password"},
                        Case{"another slot", "right-password", "recovery"},
                        Case{"an empty password", "", "password"}}) {
    SCOPED_TRACE(c.what);
    auto r = wrap::unwrap_with_password(again, bytes(c.password), c.slot);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().wrong_secret());
  }
  // Two copies of one secret share neither salt nor nonce.
  const auto other =
      wrap::wrap_with_password(kSecret, bytes("right-password"), kFast, "password").value();
  EXPECT_NE(other.salt, w.salt);
  EXPECT_NE(other.nonce, w.nonce);

  const auto key = wrap::random_bytes(wrap::kKeyBytes);
  const auto by_key = wrap::wrap_with_key(kSecret, key, "keyring").value();
  EXPECT_TRUE(wrap::unwrap_with_key(by_key, key, "keyring"));
  EXPECT_FALSE(wrap::unwrap_with_key(by_key, wrap::random_bytes(wrap::kKeyBytes), "keyring"));
}

TEST(SecretWrap, AStoredCopyIsBoundedBeforeAnyWork) {
  const std::string good =
      wrap::to_text(wrap::wrap_with_password(kSecret, bytes("p"), kFast, "password").value());
  auto with_kdf = [&](const std::string& passes, const std::string& memory) {
    std::string t = good;
    const size_t a = t.find('.') + 1, b = t.find('.', a), c = t.find('.', b + 1);
    return t.substr(0, a) + passes + "." + memory + t.substr(c);
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case refused_at_reading[] = {
      {"empty", ""},
      {"another version", "v2" + good.substr(2)},
      {"a field missing", good.substr(0, good.rfind('.'))},
      {"a field too many", good + ".AAAA"},
      {"not a number", with_kdf("x", "8")},
      {"no base64", good.substr(0, good.rfind('.') + 1) + "@@@@"},
      {"a huge text", good + std::string(2000, 'A')},
  };
  for (const Case& c : refused_at_reading) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(wrap::from_text(c.text));
  }
  // Settings past twice the default (or under libsodium's floor) are refused unopened.
  for (const auto& [passes, memory] : std::vector<std::pair<std::string, std::string>>{
           {std::to_string(wrap::kMaxKdf.passes + 1), "8"},
           {"1", std::to_string(wrap::kMaxKdf.memory_kib + 1)},
           {"0", "8"},
           {"1", "4294967295"}}) {
    SCOPED_TRACE(passes + ":" + memory);
    auto w = wrap::from_text(with_kdf(passes, memory));
    ASSERT_TRUE(w);
    auto r = wrap::unwrap_with_password(w.value(), bytes("p"), "password");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().wrong_secret());
  }
}

TEST(RecoveryKey, ReadsBackAsWrittenForgivingWhatPeopleMistype) {
  const rk::Fresh fresh = rk::make();
  ASSERT_EQ(fresh.text.view().size(), 34u) << fresh.text.view();  // 28 characters, in fours
  EXPECT_TRUE(rk::parse(fresh.text.view()) && *rk::parse(fresh.text.view()) == fresh.bytes);

  // A fixed key from here on, so the cases below are the same on every run.
  const util::SecretBytes key = {0x3c, 0x91, 0x07, 0xfe, 0x55, 0x12, 0xa8, 0x6d,
                                 0x00, 0xe4, 0x7b, 0x29, 0xc6, 0x80, 0x1f, 0xb3};
  const std::string text(rk::format(key).view());
  auto read = [](const std::string& typed) { return rk::parse(typed); };
  auto same = [&](const std::optional<util::SecretBytes>& b) { return b && *b == key; };
  std::string lower = text, spaced, bare;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  for (char c : text) {
    if (c != '-') bare.push_back(c);
    spaced.push_back(c == '-' ? ' ' : c);
  }
  EXPECT_TRUE(same(read(text)));
  EXPECT_TRUE(same(read(lower)));
  EXPECT_TRUE(same(read(bare)));
  EXPECT_TRUE(same(read(" " + spaced + " ")));

  // Look-alikes read as the digits they resemble.
  const util::SecretBytes zeros(rk::kBytes, 0);
  const std::string all_zero(rk::format(zeros).view());
  std::string with_o = all_zero;
  std::replace(with_o.begin(), with_o.end(), '0', 'O');
  EXPECT_TRUE(rk::parse(with_o) && *rk::parse(with_o) == zeros) << all_zero;

  // One changed character, a swap, a missing or an extra one, a foreign character: refused.
  std::vector<std::string> wrong;
  for (size_t i = 0; i < bare.size(); ++i) {
    std::string t = bare;
    t[i] = t[i] == 'Z' ? 'Y' : 'Z';
    wrong.push_back(t);
  }
  std::string swapped = bare;
  std::swap(swapped[0], swapped[5]);
  if (swapped != bare) wrong.push_back(swapped);
  wrong.push_back(bare.substr(1));
  wrong.push_back(bare + "0");
  wrong.push_back(bare.substr(0, 10) + "U" + bare.substr(11));
  wrong.push_back("");
  int refused = 0;
  for (const std::string& t : wrong) refused += !rk::parse(t);
  // Ten check bits and two padding bits: these near misses are all caught.
  EXPECT_EQ(refused, static_cast<int>(wrong.size()));
}

}  // namespace
