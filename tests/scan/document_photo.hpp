#pragma once
// A generated identity-card-like document (85.6 × 54.0 proportions) photographed on a table:
// drawn flat, warped onto known corners, lit unevenly, encoded as a JPEG.
#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "models/records.hpp"

namespace scan_tests {

struct DocumentPhoto {
  std::vector<uint8_t> jpeg;
  ImageCorners corners;  // the document's true corners, fractions of the photo
  cv::Size size;
};

// Where a card's corners appear in a `size` frame when a camera (focal length the frame's
// width) sees it from `distance` card widths, tilted by `tilt_x` and `tilt_y` degrees about its
// horizontal and vertical axes, turned by `turn` degrees in its own plane and moved off the
// centre by `shift` (fractions of the frame).
ImageCorners projected(double distance, double tilt_x, double tilt_y, double turn,
                       cv::Point2d shift = {0, 0}, cv::Size size = {1600, 1200});

// The flat document: pale card, dark block at its top-left (to tell which way is up), rows of
// text-like strokes.
cv::Mat flat_document(int width);

// The document photographed with its corners at `corners` (fractions) in a `size` frame.
DocumentPhoto photograph(const ImageCorners& corners, cv::Size size = {1600, 1200});

cv::Mat decode(const std::vector<uint8_t>& bytes);

// Mean brightness of a part of the image given in fractions of its width and height.
double brightness(const cv::Mat& bgr, double x0, double y0, double x1, double y1);

}  // namespace scan_tests
