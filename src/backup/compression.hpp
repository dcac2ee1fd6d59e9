#pragma once
// The payload's compression: one zstd frame (libzstd).
#include <cstdint>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace backup::compression {

// Level 3 (zstd's default): photos are already compressed and pass through quickly; the
// JSON part shrinks several times.
Result<std::vector<uint8_t>> compress(std::span<const uint8_t> plain);

// Exactly one complete frame and nothing after it. Output beyond `max_output` bytes fails
// ("too large"), whatever the frame claims about its size.
Result<std::vector<uint8_t>> decompress(std::span<const uint8_t> frame, size_t max_output);

}  // namespace backup::compression
