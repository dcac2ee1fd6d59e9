#pragma once
// The flat scan of a stored picture, made by the scan helper program (tools/scan) as a child
// process under a time and an address-space limit, like the picture decoder: the document is
// found in the picture (or taken between the corners the person set), flattened and turned by
// quarter turns. Always from the original picture, never from an earlier scan.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "images/picture_decoder.hpp"
#include "models/records.hpp"
#include "util/result.hpp"

namespace images {

struct Scanner {
  std::filesystem::path program;  // absolute path of zennick-scan
  DecoderLimits limits;
};

inline constexpr size_t kMaxCovers = 64;

struct ScanRequest {
  std::optional<ImageCorners> corners;  // empty: found in the picture
  int rotation = 0;                     // clockwise degrees: 0, 90, 180 or 270
  // Boxes painted solid over the scan (fractions of the turned scan: x, y, width, height).
  std::vector<std::array<double, 4>> covers;
  // A transparent PNG of the scan's size laid over it (an exported copy's watermark).
  std::optional<std::string> overlay_png;
  bool png = false;  // the scan as PNG rather than JPEG
};

struct MadeScan {
  enum class Source { Found, Frame, Given } source = Source::Frame;
  ImageCorners corners;  // where it was taken from (the whole frame when nothing was found)
  int rotation = 0;
  Thumbnail scan;       // JPEG of quality 92 (PNG when asked for)
  Thumbnail thumbnail;  // JPEG, at most kThumbnailSide
};

// Whether `corners` can be scanned between: inside the picture, clockwise, convex, no side
// shorter than 2% of the picture's.
bool usable_corners(const ImageCorners& corners);
bool usable_rotation(int rotation);
// Which side of the document a picture shows: "front", "back", "page:N" (N 1..99), or ""
// (not marked).
bool usable_side(std::string_view side);

// The scan of `picture` (a stored picture: PNG, JPEG or WebP within the limits).
Result<MadeScan, DecodeFailure> make_scan(const Scanner& scanner, std::span<const uint8_t> picture,
                                          const ScanRequest& request);

}  // namespace images
