#include "ocr/boxes.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace ocr {
namespace {

// Thousandths of `whole`, rounded to whole pixels; out-of-range reports are held to the edge.
int32_t pixels(int64_t thousandths, int whole) {
  const double part = static_cast<double>(std::clamp<int64_t>(thousandths, 0, 1000)) / 1000.0;
  return static_cast<int32_t>(std::lround(part * whole));
}

bool turns_quarter(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// The clockwise degrees a viewer turns a picture of this orientation by; nothing for the
// mirrored ones, whose text no turn stands upright.
std::optional<int32_t> viewer_turn(int orientation) {
  switch (orientation) {
    case 1: return 0;
    case 3: return 180;
    case 6: return 90;
    case 8: return 270;
    default: return std::nullopt;
  }
}

}  // namespace

PixelBox shown_box(const OcrBlock& b, int width, int height, int orientation) {
  // In stored pixels, from the top-left corner.
  const int32_t left = pixels(b.x, width);
  const int32_t right = std::max(left, pixels(int64_t{b.x} + std::max(b.width, 0), width));
  const int32_t bottom = height - pixels(b.y, height);
  const int32_t top =
      std::min(bottom, height - pixels(int64_t{b.y} + std::max(b.height, 0), height));
  const int32_t w = right - left, h = bottom - top;
  const int32_t W = width, H = height;
  switch (orientation) {
    case 2: return {W - left - w, top, w, h};          // mirrored left to right
    case 3: return {W - left - w, H - top - h, w, h};  // half turn
    case 4: return {left, H - top - h, w, h};          // mirrored top to bottom
    case 5: return {top, left, h, w};                  // mirrored along the main diagonal
    case 6: return {H - top - h, left, h, w};          // quarter turn clockwise
    case 7: return {H - top - h, W - left - w, h, w};  // mirrored along the other diagonal
    case 8: return {top, W - left - w, h, w};          // quarter turn anticlockwise
    default: return {left, top, w, h};
  }
}

void place_boxes(OcrResult& result, int width, int height, int orientation) {
  const bool quarter = turns_quarter(orientation);
  result.image_width = quarter ? height : width;
  result.image_height = quarter ? width : height;
  for (OcrBlock& block : result.blocks) block.box = shown_box(block, width, height, orientation);
  result.rotation = shown_rotation(result.rotation, orientation);
}

int32_t shown_rotation(int32_t stored_rotation, int orientation) {
  // The recogniser turned the stored pixels; the shown picture is already turned by the viewer.
  const auto shown = viewer_turn(orientation < 1 || orientation > 8 ? 1 : orientation);
  return shown ? (stored_rotation - *shown + 360) % 360 : 0;
}

}  // namespace ocr
