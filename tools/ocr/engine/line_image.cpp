/*
 * Turns page pixels into float network input. A region's quadrilateral is first warped upright;
 * line images are then resized to one height, pasted onto a grey strip and normalised together,
 * and columns that no line covers are zeroed last. The single-line case takes the same path with
 * its left edge at 0. No state is kept between calls.
 */
#include "line_image.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

namespace zennick_ocr {

// Mean and stddev are in RGB order and on the 0 to 1 scale, since both apply after the channel
// swap and the division by 255.
cv::Mat normalised_blob(const cv::Mat& bgr, const cv::Scalar& mean, const cv::Scalar& stddev) {
  cv::Mat rgb, f;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(f, CV_32FC3, 1.0 / 255);
  cv::subtract(f, mean, f);
  cv::divide(f, stddev, f);
  return cv::dnn::blobFromImage(f);
}

int scaled_width(const cv::Mat& line_bgr) {
  const double aspect = static_cast<double>(line_bgr.cols) / std::max(1, line_bgr.rows);
  // Rounds up, so a 101 by 32 line gives 48 * 3.156 = 151.5, hence 152.
  return std::max(1, static_cast<int>(std::ceil(kLineHeight * aspect)));
}

cv::Mat strip_blob(const std::vector<const cv::Mat*>& lines, const std::vector<int>& left,
                   int width) {
  cv::Mat strip(kLineHeight, width, CV_8UC3, cv::Scalar(128, 128, 128));
  std::vector<cv::Range> filled;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int room = width - left[i];
    // Room runs to the strip's end, not to the next line's left edge, so left edges must be spaced
    // by at least scaled_width or a later line overwrites an earlier one. A line starting at or
    // past the end is skipped.
    const int w = std::min(scaled_width(*lines[i]), room);
    if (w <= 0) continue;
    cv::Mat resized;
    cv::resize(*lines[i], resized, cv::Size(w, kLineHeight), 0, 0, cv::INTER_LINEAR);
    resized.copyTo(strip(cv::Rect(left[i], 0, w, kLineHeight)));
    filled.emplace_back(left[i], left[i] + w);
  }
  // Grey 128 becomes (128/255 - 0.5) / 0.5, about 0.004 and not 0, hence the mask below.
  cv::Mat blob = normalised_blob(strip, cv::Scalar(0.5, 0.5, 0.5), cv::Scalar(0.5, 0.5, 0.5));
  // Exactly zero beyond the text, whatever rounding made of the grey above.
  cv::Mat outside(1, width, CV_8U, cv::Scalar(1));
  for (const cv::Range& r : filled) outside.colRange(r).setTo(0);
  for (int c = 0; c < 3; ++c) {
    float* plane = blob.ptr<float>(0, c);
    for (int y = 0; y < kLineHeight; ++y) {
      for (int x = 0; x < width; ++x) {
        if (outside.at<uchar>(0, x)) plane[y * width + x] = 0;
      }
    }
  }
  return blob;
}

cv::Mat line_blob(const cv::Mat& line_bgr, int width) {
  return strip_blob({&line_bgr}, {0}, width);
}

cv::Mat crop_region(const cv::Mat& bgr, const Region& region) {
  const auto& c = region.corners;
  // Opposite edges of a tilted quadrilateral can differ in length; the longer one sets the size,
  // so neither is shrunk beyond rounding.
  const double w = std::max(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2]));
  const double h = std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2]));
  const int cw = std::max(1, static_cast<int>(std::lround(w)));
  const int ch = std::max(1, static_cast<int>(std::lround(h)));
  const auto fw = static_cast<float>(cw), fh = static_cast<float>(ch);
  const cv::Point2f target[4] = {{0, 0}, {fw, 0}, {fw, fh}, {0, fh}};
  const cv::Mat m = cv::getPerspectiveTransform(c.data(), target);
  cv::Mat line;
  // Corners may lie outside the image; replicating the border extends the edge pixels there
  // instead of adding black.
  cv::warpPerspective(bgr, line, m, cv::Size(cw, ch), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
  return line;
}

}  // namespace zennick_ocr
