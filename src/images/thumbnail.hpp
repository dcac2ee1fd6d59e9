#pragma once
// Reading picture headers and making thumbnails with gdk-pixbuf. Bytes come from the page and are
// untrusted: the header is read first with decoding told to stop, and only a picture within the
// limits of image_format.hpp is decoded, straight to thumbnail size where the loader can.
#include <cstdint>
#include <span>
#include <vector>

#include "images/image_format.hpp"
#include "util/result.hpp"

namespace images {

struct Dimensions {
  int width = 0;
  int height = 0;
};

struct Thumbnail {
  std::vector<uint8_t> bytes;  // JPEG, or PNG when the picture has transparency
  Format format = Format::Jpeg;
  int width = 0;
  int height = 0;
};

// The dimensions the header declares; no pixel is decoded. Error: the header does not parse.
Result<Dimensions> read_dimensions(std::span<const uint8_t> bytes, Format format);

// The whole picture scaled so its longest side is at most kThumbnailSide (never enlarged),
// turned upright as its EXIF orientation says. Errors (user-facing text): dimensions over the
// limits, or the picture does not decode.
Result<Thumbnail> make_thumbnail(std::span<const uint8_t> bytes, Format format);

}  // namespace images
