#pragma once
// How a picture is shown: the size its header declares and the EXIF orientation a viewer
// (the web view among them) turns it by. Read from the header and a JPEG's EXIF segment; no
// pixel is decoded.
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace images {

struct StoredFrame {
  int width = 0;  // as stored, before any turn
  int height = 0;
  int orientation = 1;  // EXIF orientation, 1 to 8; 1 when the picture carries none
};

// Error: not PNG, JPEG or WebP, or a header that does not parse.
Result<StoredFrame> read_stored_frame(std::span<const uint8_t> bytes);

}  // namespace images
