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

// The width a line image takes at the input height, at least 1.
int scaled_width(const cv::Mat& line_bgr) {
  const double aspect = static_cast<double>(line_bgr.cols) / std::max(1, line_bgr.rows);
  return std::max(1, static_cast<int>(std::ceil(kLineHeight * aspect)));
}

// One input of `width` holding line images side by side, each scaled to the input height (and
// squeezed when wider than its room) with its left edge at the given x; everything else is the
// normalised value 0, as the models were trained to see beyond the text.
cv::Mat strip_blob(const std::vector<const cv::Mat*>& lines, const std::vector<int>& left,
                   int width) {
  cv::Mat strip(kLineHeight, width, CV_8UC3, cv::Scalar(128, 128, 128));
  std::vector<cv::Range> filled;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int room = width - left[i];
    const int w = std::min(scaled_width(*lines[i]), room);
    if (w <= 0) continue;
    cv::Mat resized;
    cv::resize(*lines[i], resized, cv::Size(w, kLineHeight), 0, 0, cv::INTER_LINEAR);
    resized.copyTo(strip(cv::Rect(left[i], 0, w, kLineHeight)));
    filled.emplace_back(left[i], left[i] + w);
  }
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

// The probability softmax gives the largest of `count` scores: 1 / sum(exp(score - largest)).
float top_probability(const float* scores, int count, float largest) {
  cv::Mat shifted;
  cv::subtract(cv::Mat(1, count, CV_32F, const_cast<float*>(scores)), cv::Scalar(largest), shifted);
  cv::exp(shifted, shifted);
  const double total = cv::sum(shifted)[0];
  return total > 0 ? static_cast<float>(1.0 / total) : 0.0f;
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
    it = recognisers_
             .emplace(width,
                      load("load recogniser", dir_ / ("rec_" + std::to_string(width) + ".onnx")))
             .first;
  }
  return it->second;
}

void PpOcr::release_detector() {
  detector_ = cv::dnn::Net();
  detector_size_ = cv::Size();
  classifier_ = cv::dnn::Net();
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
  if (detector_.empty() || (!detector_size_.empty() && detector_size_ != resized.size()))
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
  if (classifier_.empty()) classifier_ = load("load classifier", dir_ / "cls.onnx");
  classifier_.setInput(line_blob(line_bgr, kClassifierWidth));
  PhaseClock::Scope scope(clock_, "classifier forward");
  cv::Mat out = classifier_.forward();
  return out.ptr<float>()[1];
}

int PpOcr::width_for(int wanted) const {
  for (int w : widths_) {
    if (w >= wanted) return w;
  }
  return widths_.back();
}

Reading PpOcr::decode(const cv::Mat& out, int first_step, int end_step) const {
  // The output is each step's class scores, before softmax (models/prepare_models.py).
  const int classes = out.size[2];
  Reading reading;
  double sum = 0;
  int count = 0, previous = 0;
  for (int t = std::max(0, first_step); t < std::min(end_step, out.size[1]); ++t) {
    const float* p = out.ptr<float>(0, t);
    // OpenCV's search is vectorised: eight times as fast as std::max_element over the classes.
    cv::Point at;
    cv::minMaxLoc(cv::Mat(1, classes, CV_32F, const_cast<float*>(p)), nullptr, nullptr, nullptr,
                  &at);
    const int best = at.x;
    if (best != 0 && best != previous && best < static_cast<int>(characters_.size())) {
      reading.text += characters_[static_cast<size_t>(best)];
      sum += top_probability(p, classes, p[best]);
      ++count;
    }
    previous = best;
  }
  reading.confidence = count ? static_cast<float>(sum / count) : 0.0f;
  return reading;
}

cv::Mat PpOcr::forward_recogniser(int width, const cv::Mat& blob) {
  cv::dnn::Net& net = recogniser(width);
  net.setInput(blob);
  PhaseClock::Scope scope(clock_, "recogniser forward " + std::to_string(width));
  return net.forward().clone();  // [1, steps, classes]
}

Reading PpOcr::read(const cv::Mat& line_bgr) {
  const int width = width_for(scaled_width(line_bgr));
  const cv::Mat out = forward_recogniser(width, line_blob(line_bgr, width));
  return decode(out, 0, out.size[1]);
}

std::vector<Reading> PpOcr::read_packed(const std::vector<cv::Mat>& lines, int pack_width,
                                        double squeeze) {
  std::vector<Reading> readings(lines.size());
  if (pack_width <= 0 || std::find(widths_.begin(), widths_.end(), pack_width) == widths_.end()) {
    for (size_t i = 0; i < lines.size(); ++i) readings[i] = read(lines[i]);
    return readings;
  }
  // First fit, longest lines first, into strips of the packing width; each line starts on a
  // step boundary of the output and a gap of blank input keeps neighbours apart.
  constexpr int kStep = 8;  // input columns per output step
  constexpr int kGap = 3 * kStep;
  struct Strip {
    std::vector<size_t> members;
    std::vector<int> left;
    int used = 0;
  };
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<int> widths(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    widths[i] = scaled_width(lines[i]);
    // strip_blob narrows a line to its room, which for one this wide is a whole input.
    if (widths[i] > pack_width && widths[i] <= pack_width * squeeze) widths[i] = pack_width;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return widths[a] > widths[b]; });
  std::vector<Strip> strips;
  for (size_t i : order) {
    if (widths[i] > pack_width) {
      readings[i] = read(lines[i]);
      continue;
    }
    Strip* home = nullptr;
    for (Strip& st : strips) {
      const int at = (st.used + kGap + kStep - 1) / kStep * kStep;
      if (at + widths[i] <= pack_width) {
        home = &st;
        break;
      }
    }
    if (!home) {
      strips.emplace_back();
      home = &strips.back();
    }
    const int at = home->members.empty() ? 0 : (home->used + kGap + kStep - 1) / kStep * kStep;
    home->members.push_back(i);
    home->left.push_back(at);
    home->used = at + widths[i];
  }
  for (const Strip& st : strips) {
    std::vector<const cv::Mat*> members;
    for (size_t i : st.members) members.push_back(&lines[i]);
    const cv::Mat out = forward_recogniser(pack_width, strip_blob(members, st.left, pack_width));
    const int stride = pack_width / out.size[1];
    for (size_t k = 0; k < st.members.size(); ++k) {
      // The steps over the line and half the gap on either side.
      const int start = st.left[k] - kGap / 2, end = st.left[k] + widths[st.members[k]] + kGap / 2;
      readings[st.members[k]] = decode(out, start / stride, (end + stride - 1) / stride);
    }
  }
  return readings;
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
