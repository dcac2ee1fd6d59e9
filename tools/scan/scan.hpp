#pragma once
// The flat scan of a document photo: the document's four corners (found, or given by the
// person), the picture flattened between them and turned by quarter turns.
#include <array>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

namespace zennick_scan {

// A point as fractions of the picture's width and height (0..1), so that corners survive any
// resizing of the picture shown on screen.
struct Fraction {
  double x = 0;
  double y = 0;
};
using Corners = std::array<Fraction, 4>;  // clockwise from top-left

enum class Source { Found, Frame, Given };

struct Scan {
  Source source = Source::Frame;
  Corners corners;   // where the scan was taken from, in the original
  int rotation = 0;  // clockwise degrees: 0, 90, 180 or 270
  cv::Mat image;     // BGR, flat and turned
};

// Whether the corners make a convex quadrilateral, clockwise, inside the picture and not a
// sliver (each side at least 2% of the picture's).
bool usable(const Corners& corners);

// The scan of `bgr`: between `given` corners when present, otherwise between the corners of the
// document found in the frame, otherwise the whole frame; then turned by `rotation`. The scan
// keeps at most `max_pixels` pixels (scaled down evenly when the corners would give more).
Scan make_scan(const cv::Mat& bgr, const std::optional<Corners>& given, int rotation,
               long long max_pixels);

// A part of the scan to cover, in fractions of the turned scan.
struct Cover {
  double x, y, width, height;
};
// Paints each box solid black over the pixels, so nothing of what was under it is kept.
void cover(cv::Mat& bgr, const std::vector<Cover>& boxes);

}  // namespace zennick_scan
