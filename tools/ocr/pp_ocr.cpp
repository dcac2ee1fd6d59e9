#include "pp_ocr.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace zennick_ocr {
namespace {

constexpr int kLineHeight = 48;  // the recogniser's and classifier's input height
constexpr int kClassifierWidth = 192;

// [1, 3, H, W] blob of an image converted to RGB and normalised per channel.
cv::Mat normalised_blob(const cv::Mat& bgr, const cv::Scalar& mean, const cv::Scalar& stddev) {
  cv::Mat rgb, f;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(f, CV_32FC3, 1.0 / 255);
  cv::subtract(f, mean, f);
  cv::divide(f, stddev, f);
  return cv::dnn::blobFromImage(f);
}

// A line image scaled to the input height and at most `width` wide, padded on the right with
// the normalised value 0 as the models were trained.
cv::Mat line_blob(const cv::Mat& line_bgr, int width) {
  const double aspect = static_cast<double>(line_bgr.cols) / std::max(1, line_bgr.rows);
  const int scaled = std::clamp(static_cast<int>(std::ceil(kLineHeight * aspect)), 1, width);
  cv::Mat resized;
  cv::resize(line_bgr, resized, cv::Size(scaled, kLineHeight), 0, 0, cv::INTER_LINEAR);
  cv::Mat padded(kLineHeight, width, CV_8UC3, cv::Scalar(128, 128, 128));
  resized.copyTo(padded(cv::Rect(0, 0, scaled, kLineHeight)));
  cv::Mat blob = normalised_blob(padded, cv::Scalar(0.5, 0.5, 0.5), cv::Scalar(0.5, 0.5, 0.5));
  // Exactly zero beyond the text, whatever rounding made of the grey above.
  for (int c = 0; c < 3; ++c) {
    cv::Mat plane(kLineHeight, width, CV_32F, blob.ptr<float>(0, c));
    plane(cv::Rect(scaled, 0, width - scaled, kLineHeight)).setTo(0);
  }
  return blob;
}

std::vector<std::string> read_characters(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> chars{""};  // the CTC blank
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    chars.push_back(line);
  }
  chars.push_back(" ");  // the model's last class
  return chars;
}

std::vector<int> prepared_widths(const std::filesystem::path& dir) {
  std::vector<int> widths;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("rec_", 0) == 0 && entry.path().extension() == ".onnx") {
      widths.push_back(std::atoi(name.c_str() + 4));
    }
  }
  std::erase_if(widths, [](int w) { return w <= 0; });
  std::sort(widths.begin(), widths.end());
  if (widths.empty()) throw std::runtime_error("no recogniser model in " + dir.string());
  return widths;
}

cv::dnn::Net read_net(const std::filesystem::path& file) {
  if (!std::filesystem::is_regular_file(file)) {
    throw std::runtime_error("missing model file " + file.string());
  }
  cv::dnn::Net net = cv::dnn::readNetFromONNX(file.string());
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  return net;
}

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

PpOcr::PpOcr(std::filesystem::path model_dir, PhaseClock* clock)
    : dir_(std::move(model_dir)), clock_(clock) {
  detector_ = load("load detector", dir_ / "det.onnx");
  classifier_ = load("load classifier", dir_ / "cls.onnx");
  characters_ = read_characters(dir_ / "keys.txt");
  widths_ = prepared_widths(dir_);
}

cv::dnn::Net PpOcr::load(const char* phase, const std::filesystem::path& file) {
  PhaseClock::Scope scope(clock_, phase);
  return read_net(file);
}

cv::dnn::Net& PpOcr::recogniser(int width) {
  auto it = recognisers_.find(width);
  if (it == recognisers_.end()) {
    it = recognisers_.emplace(width, load("load recogniser", dir_ / ("rec_" + std::to_string(width) + ".onnx"))).first;
  }
  return it->second;
}

std::vector<Region> PpOcr::detect(const cv::Mat& bgr, const DetectorRules& rules) {
  const double scale =
      std::min(1.0, static_cast<double>(rules.max_side) / std::max(bgr.cols, bgr.rows));
  auto to32 = [](double v) { return std::max(32, static_cast<int>(std::lround(v / 32)) * 32); };
  const int w = to32(bgr.cols * scale), h = to32(bgr.rows * scale);
  cv::Mat resized;
  cv::resize(bgr, resized, cv::Size(w, h), 0, 0, cv::INTER_AREA);
  // OpenCV 4.6 keeps the layer shapes of the first input: after a differently sized one the
  // detector finds nothing, so a new size gets a freshly read network.
  if (!detector_size_.empty() && detector_size_ != resized.size())
    detector_ = load("load detector", dir_ / "det.onnx");
  detector_size_ = resized.size();
  detector_.setInput(
      normalised_blob(resized, cv::Scalar(0.485, 0.456, 0.406), cv::Scalar(0.229, 0.224, 0.225)));
  cv::Mat out;
  {
    PhaseClock::Scope scope(clock_, "detector forward");
    out = detector_.forward();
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

float PpOcr::upside_down(const cv::Mat& line_bgr) {
  classifier_.setInput(line_blob(line_bgr, kClassifierWidth));
  PhaseClock::Scope scope(clock_, "classifier forward");
  cv::Mat out = classifier_.forward();
  return out.ptr<float>()[1];
}

Reading PpOcr::read(const cv::Mat& line_bgr) {
  const double aspect = static_cast<double>(line_bgr.cols) / std::max(1, line_bgr.rows);
  const int wanted = static_cast<int>(std::ceil(kLineHeight * aspect));
  int width = widths_.back();
  for (int w : widths_) {
    if (w >= wanted) {
      width = w;
      break;
    }
  }
  cv::dnn::Net& net = recogniser(width);
  net.setInput(line_blob(line_bgr, width));
  cv::Mat out;
  {
    PhaseClock::Scope scope(clock_, "recogniser forward " + std::to_string(width));
    out = net.forward();  // [1, steps, classes]
  }
  const int steps = out.size[1], classes = out.size[2];
  Reading reading;
  double sum = 0;
  int count = 0, previous = 0;
  for (int t = 0; t < steps; ++t) {
    const float* p = out.ptr<float>(0, t);
    const int best = static_cast<int>(std::max_element(p, p + classes) - p);
    if (best != 0 && best != previous && best < static_cast<int>(characters_.size())) {
      reading.text += characters_[static_cast<size_t>(best)];
      sum += p[best];
      ++count;
    }
    previous = best;
  }
  reading.confidence = count ? static_cast<float>(sum / count) : 0.0f;
  return reading;
}

cv::Mat crop_region(const cv::Mat& bgr, const Region& region) {
  const auto& c = region.corners;
  const double w = std::max(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2]));
  const double h = std::max(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2]));
  const int cw = std::max(1, static_cast<int>(std::lround(w)));
  const int ch = std::max(1, static_cast<int>(std::lround(h)));
  const auto fw = static_cast<float>(cw), fh = static_cast<float>(ch);
  const cv::Point2f target[4] = {{0, 0}, {fw, 0}, {fw, fh}, {0, fh}};
  const cv::Mat m = cv::getPerspectiveTransform(c.data(), target);
  cv::Mat line;
  cv::warpPerspective(bgr, line, m, cv::Size(cw, ch), cv::INTER_CUBIC, cv::BORDER_REPLICATE);
  return line;
}

}  // namespace zennick_ocr
