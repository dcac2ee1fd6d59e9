/*
 * Makes a flat scan from a photo: make_scan settles on four corners, flattens the picture between
 * them, shrinks the result to the pixel limit, then turns it. Given corners are not checked there,
 * so they must pass usable first. cover comes after make_scan, because its boxes are fractions of
 * the turned scan.
 */
#include "scan.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "rectify.hpp"

namespace zennick_scan {
namespace {

// The smallest share of the frame a found document may cover: a card held at arm's length.
constexpr double kDocumentFraction = 0.15;

cv::Point2f to_pixels(Fraction f, const cv::Mat& image) {
  return {static_cast<float>(f.x * image.cols), static_cast<float>(f.y * image.rows)};
}

Fraction to_fraction(cv::Point2f p, const cv::Mat& image) {
  // Clamping affects only the reported corner; the flattening still uses the unclamped pixels.
  return {std::clamp(static_cast<double>(p.x) / image.cols, 0.0, 1.0),
          std::clamp(static_cast<double>(p.y) / image.rows, 0.0, 1.0)};
}

double cross(Fraction o, Fraction a, Fraction b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

}  // namespace

bool usable(const Corners& c) {
  for (const Fraction& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) {
      return false;
    }
  }
  // Clockwise on screen (y down): every turn has a positive cross product.
  for (size_t i = 0; i < 4; ++i) {
    // Corners (0,0), (1,0), (1,1) give 1; the reverse order gives -1 and three in a line give 0,
    // both refused.
    if (cross(c[i], c[(i + 1) % 4], c[(i + 2) % 4]) <= 0) return false;
    if (std::hypot(c[i].x - c[(i + 1) % 4].x, c[i].y - c[(i + 1) % 4].y) < 0.02) return false;
  }
  return true;
}

Scan make_scan(const cv::Mat& bgr, const std::optional<Corners>& given, int rotation,
               long long max_pixels) {
  Scan scan;
  // Adding 360 lifts negative angles, so -90 becomes 270; the division rounds down to a quarter
  // turn, so 100 becomes 90.
  scan.rotation = ((rotation % 360) + 360) % 360 / 90 * 90;
  std::array<cv::Point2f, 4> pixels;
  if (given) {
    scan.source = Source::Given;
    scan.corners = *given;
    for (size_t i = 0; i < 4; ++i) pixels[i] = to_pixels((*given)[i], bgr);
  } else if (auto found = zennick_ocr::find_document(bgr, kDocumentFraction)) {
    scan.source = Source::Found;
    pixels = *found;
    for (size_t i = 0; i < 4; ++i) scan.corners[i] = to_fraction(pixels[i], bgr);
  } else {
    scan.source = Source::Frame;
    scan.corners = {Fraction{0, 0}, Fraction{1, 0}, Fraction{1, 1}, Fraction{0, 1}};
  }

  cv::Mat flat;
  if (scan.source == Source::Frame) {
    // Shares the caller's pixels: unless shrunk or turned, painting on scan.image changes bgr too.
    flat = bgr;
  } else {
    flat = zennick_ocr::rectify(bgr, pixels).image;
  }
  const double pixels_now = static_cast<double>(flat.cols) * flat.rows;
  if (pixels_now > static_cast<double>(max_pixels)) {
    // f scales both sides, hence the root: four times the limit gives 0.5.
    const double f = std::sqrt(static_cast<double>(max_pixels) / pixels_now);
    cv::Mat smaller;
    cv::resize(flat, smaller, cv::Size(), f, f, cv::INTER_AREA);
    flat = smaller;
  }
  zennick_ocr::View view;
  view.image = flat;
  scan.image = scan.rotation == 0 ? flat : zennick_ocr::turn(view, scan.rotation / 90).image;
  return scan;
}

void cover(cv::Mat& bgr, const std::vector<Cover>& boxes) {
  for (const Cover& b : boxes) {
    // Rounds outward to include partly covered pixels: x 0.25 and width 0.5 on 10 columns paint
    // columns 2 to 7.
    const int x0 = static_cast<int>(std::floor(b.x * bgr.cols));
    const int y0 = static_cast<int>(std::floor(b.y * bgr.rows));
    const int x1 = static_cast<int>(std::ceil((b.x + b.width) * bgr.cols));
    const int y1 = static_cast<int>(std::ceil((b.y + b.height) * bgr.rows));
    // x + width can exceed 1, so the box is clipped to the image.
    const cv::Rect r =
        cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (r.area() > 0) bgr(r).setTo(cv::Scalar(0, 0, 0));
  }
}

}  // namespace zennick_scan
