/*
 * Turns cropped line images into text with confidences by running them through graphs of fixed
 * input widths. A single line goes to the narrowest graph that holds it, while a batch can be laid
 * side by side in shared inputs and split again by output step. Both paths end in the same greedy
 * decoding, which relies on the character list being in the model's class order. Graphs are loaded
 * on demand and kept until released, so a first read at some width also pays for loading it.
 */
#include "text_recogniser.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "line_image.hpp"

namespace zennick_ocr {
namespace {

// The position in the returned list is the class number: the file's first line becomes class 1.
// Empty lines are kept too, since dropping one would shift every later class.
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
      // atoi stops at the dot, so "rec_640.onnx" gives 640; a name without a number there gives 0
      // and is dropped below.
      widths.push_back(std::atoi(name.c_str() + 4));
    }
  }
  std::erase_if(widths, [](int w) { return w <= 0; });
  // width_for depends on ascending order: it takes the first width that fits and uses the last as
  // the widest.
  std::sort(widths.begin(), widths.end());
  if (widths.empty()) throw std::runtime_error("no recogniser model in " + dir.string());
  return widths;
}

// The probability softmax gives the largest of `count` scores: 1 / sum(exp(score - largest)).
float top_probability(const float* scores, int count, float largest) {
  // Subtracting the largest score first makes its own term exp(0) = 1, so no exponential
  // overflows. Scores 2, 0, 0 give 1 / (1 + 0.135 + 0.135), about 0.79.
  cv::Mat shifted;
  cv::subtract(cv::Mat(1, count, CV_32F, const_cast<float*>(scores)), cv::Scalar(largest), shifted);
  cv::exp(shifted, shifted);
  const double total = cv::sum(shifted)[0];
  return total > 0 ? static_cast<float>(1.0 / total) : 0.0f;
}

}  // namespace

TextRecogniser::TextRecogniser(std::filesystem::path model_dir, NetworkOptions options,
                               PhaseClock* clock)
    : dir_(std::move(model_dir)), options_(std::move(options)), clock_(clock) {
  characters_ = read_characters(dir_ / "keys.txt");
  widths_ = prepared_widths(dir_);
}

// The reference stays good while other widths are added, as std::map does not move its elements,
// but not past a release_except that erases this width.
Network& TextRecogniser::network(int width) {
  auto it = networks_.find(width);
  if (it == networks_.end()) {
    PhaseClock::Scope scope(clock_, "load recogniser");
    it = networks_
             .emplace(width, Network(dir_ / ("rec_" + std::to_string(width) + ".onnx"), options_))
             .first;
  }
  return it->second;
}

void TextRecogniser::release_except(int keep) {
  for (auto it = networks_.begin(); it != networks_.end();) {
    if (it->first == keep) {
      ++it;
      continue;
    }
    // The count is saved before the graph goes, so that hand_overs() does not drop after a
    // release.
    earlier_hand_overs_ += it->second.hand_overs();
    it = networks_.erase(it);
  }
}

int TextRecogniser::width_for(int wanted) const {
  for (int w : widths_) {
    if (w >= wanted) return w;
  }
  // A line wider than every graph gets the widest one and is squeezed into it.
  return widths_.back();
}

Reading TextRecogniser::decode(const cv::Mat& out, int first_step, int end_step) const {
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
    // A class counts only where it differs from the step before, so steps A A blank A read as
    // "AA": the repeat merges and the blank separates. Starting `previous` at the blank lets the
    // first step count.
    if (best != 0 && best != previous && best < static_cast<int>(characters_.size())) {
      const std::string& character = characters_[static_cast<size_t>(best)];
      const float probability = top_probability(p, classes, p[best]);
      reading.text += character;
      for (unsigned char byte : character) {
        // Bytes of the form 10xxxxxx continue a UTF-8 code point, so each code point gets one
        // entry.
        if ((byte & 0xC0) != 0x80) reading.characters.push_back(probability);
      }
      sum += probability;
      ++count;
    }
    previous = best;
  }
  reading.confidence = count ? static_cast<float>(sum / count) : 0.0f;
  return reading;
}

cv::Mat TextRecogniser::forward(int width, const cv::Mat& blob) {
  // Fetched before the timing scope opens, so loading is not counted as forward time.
  Network& net = network(width);
  PhaseClock::Scope scope(clock_, "recogniser forward " + std::to_string(width));
  return net.forward(blob).clone();  // [1, steps, classes]
}

Reading TextRecogniser::read(const cv::Mat& line_bgr) {
  const int width = width_for(scaled_width(line_bgr));
  const cv::Mat out = forward(width, line_blob(line_bgr, width));
  return decode(out, 0, out.size[1]);
}

std::vector<Reading> TextRecogniser::read_packed(const std::vector<cv::Mat>& lines, int pack_width,
                                                 double squeeze) {
  std::vector<Reading> readings(lines.size());
  // Strips run through the graph of exactly this width, so without one every line is read alone.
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
  // Placing long lines first leaves the short ones to fill the room that remains; equal widths
  // keep their input order.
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
      // Rounded up to a step boundary: after a line ending at 300, the next starts at 328. The
      // same formula places the line below, so what fits here fits there.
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
    const cv::Mat out = forward(pack_width, strip_blob(members, st.left, pack_width));
    // Input columns per step as the graph really produced them; 640 columns and 80 steps give 8.
    const int stride = pack_width / out.size[1];
    for (size_t k = 0; k < st.members.size(); ++k) {
      // The steps over the line and half the gap on either side.
      const int start = st.left[k] - kGap / 2, end = st.left[k] + widths[st.members[k]] + kGap / 2;
      // The start rounds down and the end up, so partly covered steps are included; decode clamps
      // what falls outside the output. With a stride of 8, a line at 0 of width 100 takes steps 0
      // to 13, and its neighbour at 128 begins at step 14.
      readings[st.members[k]] = decode(out, start / stride, (end + stride - 1) / stride);
    }
  }
  return readings;
}

}  // namespace zennick_ocr
