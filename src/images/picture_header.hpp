#pragma once
// The dimensions a picture's header declares, read by walking the file's own structure, and
// the size a picture is decoded to. Nothing here decodes a pixel, and nothing calls an image
// library: this runs in the application itself on bytes from outside, so it is kept small
// enough to read in full and is fuzzed (fuzz/picture_header_fuzz.cpp); decoding happens in the
// picture helper program (tools/picture) under its own limits.
#include <cstdint>
#include <span>
#include <string>

#include "images/image_format.hpp"
#include "util/result.hpp"

namespace images {

struct Dimensions {
  int width = 0;
  int height = 0;
};

// PNG: the IHDR chunk. JPEG: the first frame header (SOF0–SOF15 but DHT, JPG and DAC) before
// the first scan. WebP: the VP8X canvas, or the VP8 key frame, or the VP8L header. Error (a
// developer-facing English text): the header is missing, cut off or inconsistent.
Result<Dimensions> read_header(std::span<const uint8_t> bytes, Format format);

// Whether the dimensions are within kMaxSide and kMaxPixels.
bool within_limits(Dimensions d);

// The size a picture is decoded to: the declared size when it is within the limits, otherwise
// the largest size within them. A JPEG is only ever scaled by 1/2, 1/4 or 1/8, which its
// decoder does while decoding (never holding the full size); other formats are decoded whole
// before scaling, so they may declare at most kMaxDecodePixels.
struct DecodePlan {
  Dimensions declared;
  Dimensions target;
  bool scaled() const { return target.width != declared.width || target.height != declared.height; }
};

// Error: the person-facing Chinese text saying the picture is too large to be decoded.
Result<DecodePlan> plan_decode(Format format, Dimensions declared);

// "图片尺寸过大: W×H（最多 …）"
std::string oversized_text(Dimensions d);

}  // namespace images
