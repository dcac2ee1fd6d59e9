#pragma once
// Reads the image file the recogniser was given: only a regular file, its pixel count
// checked from the header before anything is decoded, decoded by libjpeg (JPEG photos) or
// Leptonica (PNG, other JPEGs, TIFF, BMP, GIF, WebP, PNM).
#include <opencv2/core.hpp>
#include <string>
#include <variant>

namespace zennick_ocr {

// Larger images would take minutes and gigabytes; a 48-megapixel photo still passes.
inline constexpr long long kMaxPixels = 64LL * 1000 * 1000;

struct ImageError {
  std::string text;  // for standard error, English like the rest of the program's messages
};

// The image as 8-bit BGR.
std::variant<cv::Mat, ImageError> read_image(const char* path);

// Writes an 8-bit BGR image as a PNG file (for looking at what the detector read); false on
// failure.
bool write_png(const char* path, const cv::Mat& bgr);

// Width and height a GIF declares for its screen and every frame, whichever is largest in
// pixels; false when the data is not a GIF or its blocks are cut short.
bool gif_dimensions(const unsigned char* data, size_t size, long long& width, long long& height);

}  // namespace zennick_ocr
