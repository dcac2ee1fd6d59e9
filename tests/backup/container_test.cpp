// The backup file's outer layer: sealing and opening, and the table of damaged files, each of
// which must be refused with the failure that names what is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backup/compression.hpp"
#include "backup/container.hpp"

namespace {

using backup::format::Failure;

// Cheap settings: the tests check the format, not the cost of the derivation.
constexpr backup::kdf::Params kFast{1, 64};

// The span borrows its text and copies nothing, so the characters must outlive the call it is
// passed to.
std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A fixed formula, so a second call gives the bytes to compare with. The pattern repeats after 251
// bytes: i = 35 gives 245, i = 36 gives 252 % 251 = 1.
std::vector<uint8_t> sample_payload() {
  std::vector<uint8_t> p;
  for (int i = 0; i < 5000; ++i) p.push_back(static_cast<uint8_t>((i * 7) % 251));
  return p;
}

// Checks with EXPECT because ASSERT returns without a value and cannot be used in a function that
// returns one.
std::vector<uint8_t> sealed(std::string_view password = "correct horse battery") {
  auto file = backup::container::seal(sample_payload(), bytes_of(password), kFast);
  EXPECT_TRUE(file.ok());
  return file.value();
}

// The default password matches that of `sealed`, so a test that names none can put a failure down
// to the bytes.
Result<std::vector<uint8_t>, backup::format::OpenError> open_copy(
    std::vector<uint8_t> file, std::string_view password = "correct horse battery") {
  return backup::container::open(file, bytes_of(password), {});
}

TEST(BackupContainer, RoundTripAndFreshSaltAndNonce) {
  const auto a = sealed();
  const auto b = sealed();
  EXPECT_NE(a, b);  // salt and nonce are drawn anew
  // Bytes 0 to 7 are the magic; bytes 8 and 9 are the version, low byte first, so 1 and 0 read as
  // version 1.
  ASSERT_EQ(0, std::memcmp(a.data(), "\x89ZKB\r\n\x1a\n", 8));
  EXPECT_EQ(a[8], 1);
  EXPECT_EQ(a[9], 0);
  auto opened = open_copy(a);
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  EXPECT_EQ(opened.value(), sample_payload());
}

// A payload of no bytes must open as a success with an empty vector, not as an error. The password
// is ten characters but thirty bytes in UTF-8.
TEST(BackupContainer, EmptyPayloadAndNonAsciiPassword) {
  auto file = backup::container::seal({}, bytes_of("密码是十个字符以上的"), kFast);
  ASSERT_TRUE(file.ok());
  auto opened = backup::container::open(file.value(), bytes_of("密码是十个字符以上的"), {});
  ASSERT_TRUE(opened.ok()) << opened.error().text;
  EXPECT_TRUE(opened.value().empty());
}

// `apply` edits a sealed file in place and may change its length; `expected` is what `open` must
// then report.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  Failure expected;
};

TEST(BackupContainer, DamagedFilesAreRefusedSayingWhy) {
  // The rows also pin which check answers first. A raised version must give NewerVersion, not
  // DamagedHeader. A flipped length byte at 48 is a damaged header, so the length is not believed
  // before the header is verified. Five bytes of the magic are Truncated while six bytes of other
  // text are NotABackup, so even a short file is compared with the start of the magic. The payload
  // begins at 88, right after the header.
  const std::vector<Damage> table = {
      {"flipped magic", [](auto& f) { f[1] ^= 0x20; }, Failure::NotABackup},
      {"version zero", [](auto& f) { f[8] = 0; }, Failure::DamagedHeader},
      {"flipped kdf id", [](auto& f) { f[10] ^= 1; }, Failure::DamagedHeader},
      {"flipped memory setting", [](auto& f) { f[17] ^= 1; }, Failure::DamagedHeader},
      {"flipped salt", [](auto& f) { f[25] ^= 1; }, Failure::DamagedHeader},
      {"flipped nonce", [](auto& f) { f[40] ^= 1; }, Failure::DamagedHeader},
      {"flipped length", [](auto& f) { f[48] ^= 1; }, Failure::DamagedHeader},
      {"flipped password check", [](auto& f) { f[60] ^= 1; }, Failure::DamagedHeader},
      {"flipped checksum", [](auto& f) { f[80] ^= 1; }, Failure::DamagedHeader},
      {"flipped first payload byte", [](auto& f) { f[88] ^= 1; }, Failure::DamagedPayload},
      {"flipped middle payload byte", [](auto& f) { f[f.size() / 2] ^= 0x80; },
       Failure::DamagedPayload},
      {"flipped tag", [](auto& f) { f[f.size() - 3] ^= 1; }, Failure::DamagedPayload},
      {"byte appended", [](auto& f) { f.push_back(0); }, Failure::DamagedPayload},
      {"empty", [](auto& f) { f.clear(); }, Failure::Empty},
      {"cut inside the magic", [](auto& f) { f.resize(5); }, Failure::Truncated},
      {"cut after the magic", [](auto& f) { f.resize(8); }, Failure::Truncated},
      {"cut inside the header", [](auto& f) { f.resize(50); }, Failure::Truncated},
      {"cut right after the header", [](auto& f) { f.resize(88); }, Failure::Truncated},
      {"cut in the middle", [](auto& f) { f.resize(f.size() / 2); }, Failure::Truncated},
      {"last byte missing", [](auto& f) { f.pop_back(); }, Failure::Truncated},
      {"a PNG picture",
       [](auto& f) { f.assign({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}); },
       Failure::NotABackup},
      {"an SQLite database",
       [](auto& f) {
         // The NUL is added as a char because it would end the literal. At 216 bytes the file is
         // longer than the header, so its first bytes and not its length must refuse it.
         const std::string s = std::string("SQLite format 3") + '\0' + std::string(200, 'x');
         f.assign(s.begin(), s.end());
       },
       Failure::NotABackup},
      {"a text file", [](auto& f) { f.assign({'h', 'e', 'l', 'l', 'o', '\n'}); },
       Failure::NotABackup},
      {"version from the future", [](auto& f) { f[8] = 2; }, Failure::NewerVersion},
      {"far future version", [](auto& f) { f[8] = 0xFF; f[9] = 0xFF; }, Failure::NewerVersion},
  };
  const auto good = sealed();
  for (const Damage& d : table) {
    // A fresh copy for each row, so that damage does not pile up.
    auto file = good;
    d.apply(file);
    auto opened = open_copy(file);
    ASSERT_FALSE(opened.ok()) << d.name;
    EXPECT_EQ(opened.error().failure, d.expected) << d.name << ": " << opened.error().text;
    EXPECT_FALSE(opened.error().text.empty());
  }
}

// Near misses on an intact file: one letter in the other case, nothing at all, one trailing space.
// They pin that the password is neither trimmed nor case-folded, and that the answer is not a
// damaged payload.
TEST(BackupContainer, WrongPasswordIsToldApartAndNeverEchoed) {
  const auto file = sealed("correct horse battery");
  for (const char* wrong : {"correct horse batterY", "", "correct horse battery "}) {
    auto opened = open_copy(file, wrong);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().failure, Failure::WrongPassword) << wrong;
    // Equality with a fixed text, rather than a search in it, shows that nothing of the entered
    // password is added.
    EXPECT_EQ(opened.error().text, "备份密码不正确");
  }
}

TEST(BackupContainer, NewerVersionTextNamesBothVersions) {
  auto file = sealed();
  // The file now claims version 7; the text must carry that number and 升级, the advice to upgrade.
  file[8] = 7;
  auto opened = open_copy(file);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().text.find("7"), std::string::npos);
  EXPECT_NE(opened.error().text.find("升级"), std::string::npos);
}

TEST(BackupContainer, KeyDerivationBeyondTheReadersLimitsIsRefusedBeforeDeriving) {
  auto file = backup::container::seal(sample_payload(), bytes_of("correct horse battery"),
                                      backup::kdf::Params{2, 64});
  ASSERT_TRUE(file.ok());
  backup::container::Limits tight;
  // The file was sealed with 2 passes and this reader allows 1; password and bytes are right, so
  // the limit alone can refuse it.
  tight.kdf.max_passes = 1;
  auto opened = backup::container::open(file.value(), bytes_of("correct horse battery"), tight);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().failure, Failure::TooLarge);
}

TEST(BackupContainer, PayloadBeyondTheReadersLimitIsRefused) {
  auto file = sealed();
  backup::container::Limits tight;
  tight.max_payload = 100;
  auto opened = backup::container::open(file, bytes_of("correct horse battery"), tight);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().failure, Failure::TooLarge);
}

TEST(BackupCompression, RefusesTruncatedTrailingAndOversizedFrames) {
  const auto plain = sample_payload();
  auto frame = backup::compression::compress(plain);
  ASSERT_TRUE(frame.ok());
  // The second argument bounds the unpacked size and is inclusive: 5000 bytes pass a bound of 5000
  // and are refused under 4999 below.
  auto back = backup::compression::decompress(frame.value(), plain.size());
  ASSERT_TRUE(back.ok()) << back.error().text;
  EXPECT_EQ(back.value(), plain);

  // The 1 MiB bound used from here is far above 5000 bytes, so these refusals come from the frame
  // itself.
  auto cut = frame.value();
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(backup::compression::decompress(cut, 1 << 20).ok());
  auto longer = frame.value();
  longer.push_back(0);
  EXPECT_FALSE(backup::compression::decompress(longer, 1 << 20).ok());
  EXPECT_FALSE(backup::compression::decompress(frame.value(), plain.size() - 1).ok());
  EXPECT_FALSE(backup::compression::decompress({}, 1 << 20).ok());
}

}  // namespace
