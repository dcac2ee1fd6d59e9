#pragma once
// One photo or scan to the lines of text of the document in it:
//   find the document in the frame and flatten it (rectify.hpp), scale it to the working size
//   and take out seal ink; detect the text regions; turn the page upright (a quarter turn when
//   most regions stand, a half turn when the line classifier finds most long lines upside
//   down); read the regions' line images, packed into shared recogniser inputs; join the
//   pieces into the document's lines (line_layout.hpp); map their boxes back to the photo.
#include <array>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detector.hpp"
#include "line_classifier.hpp"
#include "line_layout.hpp"
#include "phase_clock.hpp"
#include "rectify.hpp"
#include "settings.hpp"
#include "text_recogniser.hpp"

namespace zennick_ocr {

struct TextLine {
  std::string text;  // UTF-8, no tabs or line breaks
  float confidence = 0;
  // The probability of each code point of `text`; empty when not known.
  std::vector<float> characters;
  // The box of the line's pieces in the pixels of the image given, y down.
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct Recognition {
  std::vector<TextLine> lines;
  Quality quality;  // whether the photo reads reliably
  // Clockwise quarter turns (0 to 3) of the image that stood its text upright.
  int quarter_turns = 0;
};

class Pipeline {
 public:
  // Reads the detector, the classifier and the recogniser's character list from
  // settings.models. Throws std::runtime_error or cv::Exception when a file is missing or
  // broken.
  explicit Pipeline(Settings settings, PhaseClock* clock = nullptr);

  // The document's lines in reading order, for an 8-bit BGR image. When the frame holds
  // several papers, each is read and the one that reads as a certificate is reported
  // (document_choice.hpp).
  Recognition recognise(const cv::Mat& image);

  // Only the clockwise quarter turns (0 to 3) that stand the image's text upright, as
  // recognise() finds them: the document view, detection and the line classifier's vote,
  // without reading any line.
  int upright_turns(const cv::Mat& image);

  const Settings& settings() const { return settings_; }

  // Between images of a kept recogniser: frees the recogniser graphs of the widths only some
  // images need (wide lines, a page of few lines), keeping the packing width's, which every
  // image uses. Each kept graph holds its own copy of the weights and its layer outputs.
  void release_rarely_used() { recogniser_.release_except(settings_.pack_width); }

  // Blocked hand-overs between convolutions so far, over all networks (for measurements).
  long long hand_overs() const {
    return detector_.hand_overs() + classifier_.hand_overs() + recogniser_.hand_overs();
  }

 private:
  // The lines of one view of `image`; `papers` (in the image's pixels) lie within the view and
  // keep their text apart. `in_image`, when given, receives the pieces read, in the image's
  // pixels.
  Recognition recognise_view(View view, const cv::Mat& image,
                             const std::vector<std::array<cv::Point2f, 4>>& papers,
                             std::vector<Piece>* in_image = nullptr);

  Settings settings_;
  PhaseClock* clock_;
  // One set of convolution buffers serves all three networks: they run one after another.
  std::shared_ptr<ConvolutionBuffers> buffers_;
  Detector detector_;
  LineClassifier classifier_;
  TextRecogniser recogniser_;
};

}  // namespace zennick_ocr
