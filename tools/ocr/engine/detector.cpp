#include "detector.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zennick_ocr {
namespace {

// Corners of a rotated rectangle, clockwise from the one nearest the top-left.
std::array<cv::Point2f, 4> ordered_corners(const cv::RotatedRect& rect) {
  cv::Point2f p[4];
  rect.points(p);
  std::array<cv::Point2f, 4> c{p[0], p[1], p[2], p[3]};
  std::sort(c.begin(), c.end(), [](auto a, auto b) { return a.x < b.x; });
  // Two leftmost: top-left, bottom-left; two rightmost: top-right, bottom-right.
  if (c[0].y > c[1].y) std::swap(c[0], c[1]);
  if (c[2].y > c[3].y) std::swap(c[2], c[3]);
  return {c[0], c[2], c[3], c[1]};
}

}  // namespace

Detector::Detector(std::filesystem::path model_file, NetworkOptions options, PhaseClock* clock)
    : file_(std::move(model_file)), options_(std::move(options)), clock_(clock) {
  load();
}

void Detector::load() {
  earlier_hand_overs_ += net_.hand_overs();
  PhaseClock::Scope scope(clock_, "load detector");
  net_ = Network(file_, options_);
}

void Detector::release() {
  earlier_hand_overs_ += net_.hand_overs();
  net_ = Network();
  input_size_ = cv::Size();
}

std::vector<Region> Detector::detect(const cv::Mat& bgr, const DetectorRules& rules) {
  const double scale =
      std::min(1.0, static_cast<double>(rules.max_side) / std::max(bgr.cols, bgr.rows));
  auto to32 = [](double v) { return std::max(32, static_cast<int>(std::lround(v / 32)) * 32); };
  const int w = to32(bgr.cols * scale), h = to32(bgr.rows * scale);
  cv::Mat resized;
  cv::resize(bgr, resized, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  // OpenCV 4.6 keeps the layer shapes of the first input: after a differently sized one the
  // detector finds nothing, so a new size gets a freshly read network.
  if (net_.empty() || (!input_size_.empty() && input_size_ != resized.size())) load();
  input_size_ = resized.size();
  const cv::Mat blob =
      normalised_blob(resized, cv::Scalar(0.485, 0.456, 0.406), cv::Scalar(0.229, 0.224, 0.225));
  cv::Mat out;
  {
    PhaseClock::Scope scope(clock_, "detector forward");
    out = net_.forward(blob);
  }
  cv::Mat prob(out.size[2], out.size[3], CV_32F, out.ptr<float>());
  cv::Mat mask = prob > rules.pixel_threshold;

  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  const float sx = static_cast<float>(bgr.cols) / static_cast<float>(w);
  const float sy = static_cast<float>(bgr.rows) / static_cast<float>(h);
  std::vector<Region> regions;
  for (const auto& contour : contours) {
    if (contour.size() < 4) continue;
    cv::RotatedRect rect = cv::minAreaRect(contour);
    if (std::min(rect.size.width, rect.size.height) < static_cast<float>(rules.min_side)) continue;
    // Mean probability inside the contour.
    const cv::Rect bounds = cv::boundingRect(contour) & cv::Rect(0, 0, prob.cols, prob.rows);
    cv::Mat inside = cv::Mat::zeros(bounds.size(), CV_8U);
    std::vector<std::vector<cv::Point>> shifted{contour};
    for (cv::Point& p : shifted[0]) p -= bounds.tl();
    cv::fillPoly(inside, shifted, cv::Scalar(1));
    const float score = static_cast<float>(cv::mean(prob(bounds), inside)[0]);
    if (score < rules.box_threshold) continue;
    // The detector marks a shrunk core of each text; grow it back by the offset its
    // training used: area * ratio / perimeter.
    const double area = rect.size.area();
    const double perimeter = 2.0 * (rect.size.width + rect.size.height);
    const float grow = static_cast<float>(area * rules.unclip_ratio / perimeter);
    rect.size.width += 2 * grow;
    rect.size.height += 2 * grow;
    Region region{ordered_corners(rect), score};
    for (cv::Point2f& p : region.corners) {
      p.x = std::clamp(p.x * sx, 0.0f, static_cast<float>(bgr.cols));
      p.y = std::clamp(p.y * sy, 0.0f, static_cast<float>(bgr.rows));
    }
    regions.push_back(region);
  }
  return regions;
}

}  // namespace zennick_ocr
