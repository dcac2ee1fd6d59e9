#pragma once
// The recogniser's boxes in pixels of the picture as a viewer shows it. The recogniser reads
// the stored pixels and reports thousandths of their size with the origin at the lower-left
// corner; a viewer turns the picture as its EXIF orientation says and counts from the top-left.
#include "models/records.hpp"

namespace ocr {

// `width` × `height`: the stored picture; `orientation`: EXIF 1 to 8 (anything else counts as 1).
PixelBox shown_box(const OcrBlock& block, int width, int height, int orientation);

// Sets every block's box, the result's image size and its rotation (from the stored picture's
// to the shown picture's) from the stored picture's frame.
void place_boxes(OcrResult& result, int width, int height, int orientation);

// The clockwise turn (degrees) that stands the picture's text upright as a viewer shows it, from
// the one the recogniser found for its stored pixels; 0 for mirrored pictures, whose text no
// turn stands upright.
int32_t shown_rotation(int32_t stored_rotation, int orientation);

}  // namespace ocr
