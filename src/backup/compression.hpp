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

// Exactly one complete frame that declares its content size (compress() always writes it), and
// nothing after it. A declared size beyond `max_output` fails ("too large") before anything is
// allocated; the output buffer is the declared size, and output of any other size fails.
Result<std::vector<uint8_t>> decompress(std::span<const uint8_t> frame, size_t max_output);

// The text of the "too large" failure.
inline constexpr const char* kTooLarge = "too large";

}  // namespace backup::compression
