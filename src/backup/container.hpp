#pragma once
// Sealing a payload into backup file bytes and opening them again (layout in format.hpp).
#include <cstdint>
#include <span>
#include <vector>

#include "backup/format.hpp"
#include "backup/kdf.hpp"

namespace backup::container {

// What a reader takes on: the key derivation a header may ask for and the payload size.
struct Limits {
  kdf::Limits kdf;
  size_t max_payload = size_t{4} << 30;  // 4 GiB decompressed
};

// Compresses `payload`, derives the key from `password` with a fresh salt, and returns the
// whole file: header, ciphertext, tag.
Result<std::vector<uint8_t>> seal(std::span<const uint8_t> payload,
                                  std::span<const uint8_t> password, const kdf::Params& params);

// The payload of a backup file. `file` is decrypted in place (its contents are left undefined).
// Every failure says which thing was wrong (format::Failure).
Result<std::vector<uint8_t>, format::OpenError> open(std::span<uint8_t> file,
                                                     std::span<const uint8_t> password,
                                                     const Limits& limits);

}  // namespace backup::container
