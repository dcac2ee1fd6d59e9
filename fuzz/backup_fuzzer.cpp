// A backup file is whatever bytes the person picks: the reader must refuse every malformed,
// truncated or forged file with a reason and never crash, read out of bounds or run away with
// memory. The first input byte picks the layer:
//   0: the whole file, opened with the password below (header, key check, tag, zstd, manifest);
//   1: the decrypted payload (manifest and blob area), which must re-encode to the same rows;
//   2: the zstd frame, which must decompress to what compresses back to the same bytes;
//   3: any payload sealed and then damaged at one position: opening must refuse it.
// Seeds in corpus/backup/: a sample backup sealed with the password below and settings of
// 1 pass / 8 KiB, its payload (and one whose second picture has a scan, corners, a turn and a
// side), its compressed payload, and damaged variants; and amp-*, files
// that ask for far more memory or work than their size: picture ranges shared, overlapping or
// past the end (as files and as payloads), a small file that unpacks to 80 MiB, a zstd frame
// that does, and a header asking for Argon2id's largest settings.
#include <algorithm>
#include <string_view>
#include <vector>

#include "backup/compression.hpp"
#include "backup/container.hpp"
#include "backup/payload.hpp"
#include "fuzz_check.hpp"

namespace {

constexpr std::string_view kPassword = "fuzz-password-1";

std::span<const uint8_t> password() {
  return {reinterpret_cast<const uint8_t*>(kPassword.data()), kPassword.size()};
}

// Tight limits keep every run fast: a header may not ask for real Argon2id work.
backup::container::Limits limits() {
  backup::container::Limits l;
  l.kdf.max_passes = 2;
  l.kdf.max_memory_kib = 64;
  l.max_payload = 1 << 20;
  return l;
}

void check_payload(std::span<const uint8_t> bytes) {
  auto contents = backup::payload::decode(bytes);
  if (!contents) {
    FUZZ_CHECK(!contents.error().text.empty());
    return;
  }
  auto again = backup::payload::encode(contents.value());
  FUZZ_CHECK(again.ok());
  auto back = backup::payload::decode(again.value());
  FUZZ_CHECK(back.ok() && back.value() == contents.value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  std::vector<uint8_t> rest(data + 1, data + size);

  switch (mode) {
    case 0: {
      auto opened = backup::container::open(rest, password(), limits());
      if (!opened) {
        FUZZ_CHECK(!opened.error().text.empty());
        FUZZ_CHECK(opened.error().text.find(kPassword) == std::string::npos);
        return 0;
      }
      check_payload(opened.value());
      return 0;
    }
    case 1: check_payload(rest); return 0;
    case 2: {
      auto plain = backup::compression::decompress(rest, 1 << 20);
      if (!plain) return 0;
      auto frame = backup::compression::compress(plain.value());
      FUZZ_CHECK(frame.ok());
      auto back = backup::compression::decompress(frame.value(), 1 << 20);
      FUZZ_CHECK(back.ok() && back.value() == plain.value());
      return 0;
    }
    default: {
      if (rest.size() < 3) return 0;
      const size_t at = (rest[0] | (rest[1] << 8));
      const uint8_t flip = rest[2] | 1;
      std::span<const uint8_t> payload(rest.data() + 3, rest.size() - 3);
      auto file = backup::container::seal(payload, password(), backup::kdf::Params{1, 8});
      FUZZ_CHECK(file.ok());
      auto copy = file.value();
      auto opened = backup::container::open(copy, password(), limits());
      FUZZ_CHECK(opened.ok() && std::equal(opened.value().begin(), opened.value().end(),
                                           payload.begin(), payload.end()));
      auto damaged = file.value();
      damaged[at % damaged.size()] ^= flip;
      FUZZ_CHECK(!backup::container::open(damaged, password(), limits()).ok());
      return 0;
    }
  }
}
