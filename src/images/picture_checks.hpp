#pragma once
// The checks every picture passes before it is stored, whether it comes from the page or from a
// backup: its size, its format told from its first bytes, and the dimensions its header declares
// (read without decoding any pixel).
#include <cstdint>
#include <span>

#include "images/image_format.hpp"
#include "images/thumbnail.hpp"
#include "util/result.hpp"

namespace images {

struct CheckedPicture {
  Format format = Format::Jpeg;
  Dimensions dimensions;
};

// Errors are person-facing Chinese texts: over kMaxImageBytes, not PNG, JPEG or WebP, a header
// that does not parse, or dimensions over kMaxSide or kMaxPixels.
Result<CheckedPicture> check_picture(std::span<const uint8_t> bytes);

}  // namespace images
