#pragma once
// What the classifier and the recogniser read: text regions cut out of the page as upright
// line images, scaled to the networks' input height and normalised into input blobs.
#include <array>
#include <opencv2/core.hpp>
#include <vector>

namespace zennick_ocr {

// A text region found by the detector: four corners (clockwise from the top-left, in the
// pixels of the image it was run on) and the detector's mean probability inside it.
struct Region {
  std::array<cv::Point2f, 4> corners;
  float score = 0;
};

// The upright line image behind a region: the quadrilateral warped to a rectangle whose
// height is the region's thickness.
cv::Mat crop_region(const cv::Mat& bgr, const Region& region);

inline constexpr int kLineHeight = 48;  // the recogniser's and classifier's input height

// [1, 3, H, W] blob of an image converted to RGB and normalised per channel.
cv::Mat normalised_blob(const cv::Mat& bgr, const cv::Scalar& mean, const cv::Scalar& stddev);

// The width a line image takes at the input height, at least 1.
int scaled_width(const cv::Mat& line_bgr);

// One input of `width` holding line images side by side, each scaled to the input height (and
// squeezed when wider than its room) with its left edge at the given x; everything else is the
// normalised value 0, as the models were trained to see beyond the text.
cv::Mat strip_blob(const std::vector<const cv::Mat*>& lines, const std::vector<int>& left,
                   int width);

// One line image alone at the start of an input of `width`.
cv::Mat line_blob(const cv::Mat& line_bgr, int width);

}  // namespace zennick_ocr
