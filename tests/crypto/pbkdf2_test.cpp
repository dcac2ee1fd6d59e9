// The hand-written PBKDF2-HMAC-SHA256 against published vectors and against OpenSSL's own.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/key_derive.hpp"

namespace kd = crypto::key_derive;

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Results are compared as hex text so that a mismatch prints in the same notation as the published
// vectors.
std::string hex(std::span<const uint8_t> b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Password and salt are std::string with explicit lengths because one vector has a zero byte
// inside both, where a C string would end early.
struct Vector {
  std::string password;
  std::string salt;
  uint32_t iterations;
  std::string expected_hex;  // its length gives dkLen
};

// RFC 7914 section 11 (64-byte outputs) and the widely used RFC 6070-style SHA-256 vectors.
const std::vector<Vector> kVectors = {
    {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
    {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
    {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
     "89b69d0516f829893c696226650a8687"},
    {"passwd", "salt", 1,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"Password", "NaCl", 80000,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
};

// The reference result. OpenSSL reports success as 1, and a failure is recorded here while the
// zero-filled buffer is still returned, so the caller's comparison would fail as well.
std::vector<uint8_t> openssl_pbkdf2(std::span<const uint8_t> password,
                                    std::span<const uint8_t> salt, uint32_t iterations,
                                    size_t length) {
  std::vector<uint8_t> out(length);
  EXPECT_EQ(1, PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                 static_cast<int>(password.size()), salt.data(),
                                 static_cast<int>(salt.size()), static_cast<int>(iterations),
                                 EVP_sha256(), static_cast<int>(length), out.data()));
  return out;
}

}  // namespace

TEST(Pbkdf2, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.password + " / " + std::to_string(v.iterations));
    // Two hex digits make a byte, and the size of out tells the function how much to derive. The
    // 80-digit vector asks for 40 bytes, one full 32-byte block and 8 bytes of a second.
    std::vector<uint8_t> out(v.expected_hex.size() / 2);
    kd::pbkdf2_hmac_sha256(bytes_of(v.password), bytes_of(v.salt), v.iterations, out);
    EXPECT_EQ(hex(out), v.expected_hex);
  }
}

// Passwords across the HMAC key-hashing boundary (64 bytes) and salts across a SHA-256 block,
// compared with OpenSSL's generic implementation.
TEST(Pbkdf2, MatchesOpenSslOnRandomInputs) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  // The two lists are read with one index, so they must stay equally long: 11 fixed lengths each,
  // then 40 random ones, 51 cases in all.
  std::vector<size_t> password_lengths = {0, 1, 31, 32, 55, 63, 64, 65, 100, 128, 200};
  // The first HMAC message is the salt and a 4-byte block number, and SHA-256 padding needs at
  // least 9 more bytes. A 51-byte salt makes 55 and still fits one 64-byte block, while 52 makes
  // 56 and spills into another.
  std::vector<size_t> salt_lengths = {0, 1, 16, 27, 28, 51, 52, 55, 56, 63, 64};
  for (int round = 0; round < 40; ++round) {
    password_lengths.push_back(std::uniform_int_distribution<size_t>(0, 200)(rng));
    salt_lengths.push_back(std::uniform_int_distribution<size_t>(0, 64)(rng));
  }
  for (size_t i = 0; i < password_lengths.size(); ++i) {
    std::vector<uint8_t> password(password_lengths[i]);
    std::vector<uint8_t> salt(salt_lengths[i]);
    for (auto& b : password) b = static_cast<uint8_t>(byte(rng));
    for (auto& b : salt) b = static_cast<uint8_t>(byte(rng));
    const auto iterations = std::uniform_int_distribution<uint32_t>(1, 50)(rng);
    // 70 bytes take two full 32-byte blocks and 6 bytes of a third, while 32 is exactly one block
    // and the size derive_key returns.
    const size_t length = (i % 3 == 0) ? 70 : 32;  // multi-block and partial last block too
    SCOPED_TRACE("password " + std::to_string(password.size()) + " salt " +
                 std::to_string(salt.size()) + " iterations " + std::to_string(iterations));
    std::vector<uint8_t> ours(length);
    kd::pbkdf2_hmac_sha256(password, salt, iterations, ours);
    EXPECT_EQ(hex(ours), hex(openssl_pbkdf2(password, salt, iterations, length)));
  }
}

// The iteration count is written out in the OpenSSL call instead of being taken from the code
// under test. Changing it in derive_key would change every derived key, and this comparison would
// fail.
TEST(DeriveKey, UsesSixHundredThousandIterationsAndKeepsTheGivenSalt) {
  const std::vector<uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto derived = kd::derive_key("zennick-dkey-v1:someone", std::span<const uint8_t>(salt));
  EXPECT_EQ(derived.salt, salt);
  ASSERT_EQ(derived.key.size(), 32u);
  EXPECT_EQ(hex(derived.key),
            hex(openssl_pbkdf2(bytes_of("zennick-dkey-v1:someone"), salt, 600000, 32)));
}

// The password is the same in both calls, so the keys can differ only through the salts. The last
// check feeds a returned salt back in, as a caller must do to obtain the same key again.
TEST(DeriveKey, WithoutSaltDrawsSixteenFreshBytes) {
  auto a = kd::derive_key("p", std::nullopt);
  auto b = kd::derive_key("p", std::nullopt);
  EXPECT_EQ(a.salt.size(), 16u);
  EXPECT_EQ(b.salt.size(), 16u);
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.key, b.key);
  // The returned salt is the one the key was made with.
  EXPECT_EQ(kd::derive_key("p", std::span<const uint8_t>(a.salt)).key, a.key);
}

// An empty span is a salt that was given, unlike std::nullopt, which asks for a new one. Treating
// the two alike would return 16 random bytes here and a different key each time.
TEST(DeriveKey, EmptySaltIsUsedAsIs) {
  const std::vector<uint8_t> empty;
  auto derived = kd::derive_key("x", std::span<const uint8_t>(empty));
  EXPECT_TRUE(derived.salt.empty());
  // The key is copied into a plain vector so that both sides of the comparison have the same type.
  EXPECT_EQ(std::vector<uint8_t>(derived.key.begin(), derived.key.end()), openssl_pbkdf2(bytes_of("x"), empty, 600000, 32));
}
