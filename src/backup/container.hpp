#pragma once
// Sealing a payload into backup file bytes and opening them again (layout in format.hpp).
#include <cstdint>
#include <span>
#include <vector>

#include "backup/format.hpp"
#include "backup/kdf.hpp"

namespace backup::container {

// What a reader takes on: the key derivation a header may ask for and the payload size.
//
// The payload a file may unpack to is derived from its header's ciphertext length: at most
// `max_ratio` times the compressed size, plus `slack`, and never above `max_payload`. Pictures
// hardly compress and the records several times; only long runs of one text compress further,
// and the slack lets those reach 64 MiB in any file. So a 2 KB file unpacks to at most 64.5 MiB
// instead of gigabytes.
struct Limits {
  kdf::Limits kdf;
  size_t max_payload = size_t{4} << 30;  // 4 GiB decompressed, whatever the file
  uint64_t max_ratio = 256;
  uint64_t slack = uint64_t{64} << 20;
};
uint64_t payload_limit(uint64_t ciphertext_length, const Limits& limits);

// Compresses `payload`, derives the key from `password` with a fresh salt, and returns the
// whole file: header, ciphertext, tag. Fails on a payload that a reader with `reader` limits
// would refuse (beyond payload_limit() of its compressed size).
Result<std::vector<uint8_t>> seal(std::span<const uint8_t> payload,
                                  std::span<const uint8_t> password, const kdf::Params& params,
                                  const Limits& reader = {});

// The payload of a backup file. `file` is decrypted in place (its contents are left undefined).
// Every failure says which thing was wrong (format::Failure).
Result<std::vector<uint8_t>, format::OpenError> open(std::span<uint8_t> file,
                                                     std::span<const uint8_t> password,
                                                     const Limits& limits);

}  // namespace backup::container
