/*
 * Turns a line image into a blob and scores it with a network that is read at construction and
 * again on the first call after release().
 */
#include "line_classifier.hpp"

#include "line_image.hpp"

namespace zennick_ocr {
namespace {

constexpr int kClassifierWidth = 192;

}  // namespace

LineClassifier::LineClassifier(std::filesystem::path model_file, NetworkOptions options,
                               PhaseClock* clock)
    : file_(std::move(model_file)), options_(std::move(options)), clock_(clock) {
  load();
}

void LineClassifier::load() {
  PhaseClock::Scope scope(clock_, "load classifier");
  net_ = Network(file_, options_);
}

float LineClassifier::upside_down(const cv::Mat& line_bgr) {
  if (net_.empty()) load();
  const cv::Mat blob = line_blob(line_bgr, kClassifierWidth);
  // Opened only after any reload and the blob's making, so neither counts towards this phase's
  // time.
  PhaseClock::Scope scope(clock_, "classifier forward");
  const cv::Mat out = net_.forward(blob);
  return out.ptr<float>()[1];
}

}  // namespace zennick_ocr
