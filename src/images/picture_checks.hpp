#pragma once
// The checks every picture passes before it is stored, whether it comes from the page or from a
// backup: its size, its format told from its first bytes, and the dimensions its header declares
// (read without decoding any pixel). A stored picture is always within the pixel limits; a
// larger one from the page is accepted by add_image as a smaller copy (plan_decode).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "images/image_format.hpp"
#include "images/picture_header.hpp"
#include "util/result.hpp"

namespace images {

struct CheckedPicture {
  Format format = Format::Jpeg;
  Dimensions dimensions;
};

// Why a picture was refused, so a caller can tell the two refusals the page explains on their
// own (too many bytes, not a picture at all) from the rest without reading the text.
enum class Refusal {
  TooLarge,    // over kMaxImageBytes
  NotAnImage,  // not PNG, JPEG or WebP by its first bytes
  Damaged,     // a header that does not parse
  Oversized,   // dimensions over kMaxSide or kMaxPixels
};

struct PictureError {
  Refusal refusal = Refusal::Damaged;
  std::string text;  // person-facing Chinese
};

// The refusals of the bytes alone, before the header is read.
std::optional<PictureError> check_bytes(std::span<const uint8_t> bytes);

Result<CheckedPicture, PictureError> check_picture(std::span<const uint8_t> bytes);

}  // namespace images
