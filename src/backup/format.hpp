#pragma once
// The backup file's outer layer: a fixed header, then AES-256-GCM over the compressed payload.
//
// All integers little-endian. Version 1 header, 88 bytes:
//
//   offset size  field
//        0    8  magic 89 5A 4B 42 0D 0A 1A 0A ("\x89ZKB\r\n\x1a\n": binary, and a transfer
//                that rewrites line ends or stops at ^Z shows up as a bad magic)
//        8    2  format version (1)
//       10    1  key derivation: 1 = Argon2id v1.3 (libsodium crypto_pwhash, ALG_ARGON2ID13)
//       11    1  compression: 1 = zstd (one frame)
//       12    4  Argon2id passes (opslimit)
//       16    4  Argon2id memory in KiB (memlimit / 1024); parallelism is 1
//       20   16  salt
//       36   12  GCM nonce
//       48    8  length of the ciphertext (the compressed payload's length)
//       56   16  password check (see kdf.hpp)
//       72   16  header checksum: BLAKE2b-128 of bytes 0..71
//       88    n  ciphertext
//     88+n   16  GCM tag
//
// The whole 88-byte header is the GCM additional data, so every header byte is authenticated.
// The checksum and the password check exist only to say which thing is wrong when opening fails:
// a damaged header, a wrong password, or damaged contents (they add no secrecy and no integrity
// beyond the tag). The ciphertext length tells a truncated file from a damaged one.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "backup/kdf.hpp"

namespace backup::format {

inline constexpr std::array<uint8_t, 8> kMagic = {0x89, 'Z', 'K', 'B', '\r', '\n', 0x1A, '\n'};
inline constexpr uint16_t kVersion = 1;
inline constexpr uint8_t kKdfArgon2id13 = 1;
inline constexpr uint8_t kCompressionZstd = 1;
inline constexpr size_t kSaltLength = 16;
inline constexpr size_t kNonceLength = 12;
inline constexpr size_t kCheckLength = 16;
inline constexpr size_t kChecksumOffset = 72;
inline constexpr size_t kHeaderLength = 88;
inline constexpr size_t kTagLength = 16;
inline constexpr const char* kFileExtension = ".zkbak";

struct Header {
  uint16_t version = kVersion;
  uint8_t kdf = kKdfArgon2id13;
  uint8_t compression = kCompressionZstd;
  kdf::Params params;
  std::array<uint8_t, kSaltLength> salt{};
  std::array<uint8_t, kNonceLength> nonce{};
  uint64_t ciphertext_length = 0;
  std::array<uint8_t, kCheckLength> password_check{};
};

// The 88 bytes of `h`, checksum included.
std::array<uint8_t, kHeaderLength> encode_header(const Header& h);

// Why a file could not be opened, in the order the reader finds out.
enum class Failure {
  Unreadable,      // the file could not be read at all
  Empty,           // zero bytes
  NotABackup,      // does not start with the magic
  NewerVersion,    // written by a later program
  Truncated,       // shorter than its header says
  DamagedHeader,   // header checksum or a header field is wrong
  WrongPassword,   // the password check does not match
  DamagedPayload,  // the tag does not match, or the authenticated contents cannot be read
  TooLarge,        // beyond what this program reads
};

struct OpenError {
  Failure failure;
  std::string text;  // for the person, in Chinese; never contains the password
};

// Reads and checks the header from the first bytes of a file (`head`: at most kHeaderLength
// of them, fewer only when the file is shorter) and the whole file's size: magic, version,
// checksum, known algorithms, acceptable key derivation settings, and that `file_size` matches
// the ciphertext length. A reader calls this before reading the rest of the file.
Result<Header, OpenError> parse_header(std::span<const uint8_t> head, uint64_t file_size,
                                       const kdf::Limits& limits);
// The same for a file held whole.
Result<Header, OpenError> parse_header(std::span<const uint8_t> file, const kdf::Limits& limits);

// The person-facing text of each failure ("detail" adds to it where given).
std::string failure_text(Failure f, const std::string& detail = {});

}  // namespace backup::format
