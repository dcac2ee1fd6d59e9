#pragma once
// The PP-OCR text detector, line direction classifier and text recogniser, run with OpenCV's
// dnn module (convolutions by oneDNN, onednn_convolution.hpp) on graphs prepared at build time
// (models/prepare_models.py).
#include <array>
#include <filesystem>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "phase_clock.hpp"

namespace zennick_ocr {

// A text region found by the detector: four corners (clockwise from the top-left, in the
// pixels of the image it was run on) and the detector's mean probability inside it.
struct Region {
  std::array<cv::Point2f, 4> corners;
  float score = 0;
};

struct DetectorRules {
  // The longer side is scaled down to this before detection. On the tuning documents 640 found
  // as many fields as 960 (within two of 600) in about two thirds of the time and memory: each
  // pass's layer outputs are fresh memory the kernel must clear, and at 960 they cost more than
  // the arithmetic.
  int max_side = 640;
  float pixel_threshold = 0.3f;  // probability that marks a pixel as text
  float box_threshold = 0.5f;    // mean probability a region needs to be kept
  float unclip_ratio = 1.6f;     // how far a shrunk region grows back to the text's extent
  int min_side = 3;              // regions thinner than this (in input pixels) are noise
};

struct Reading {
  std::string text;      // UTF-8
  float confidence = 0;  // mean probability of the characters read, 0 to 1
};

class PpOcr {
 public:
  // Loads the detector, the classifier and the character list; recogniser widths load on
  // first use. Throws cv::Exception or std::runtime_error when a file is missing or broken.
  explicit PpOcr(std::filesystem::path model_dir, PhaseClock* clock = nullptr);

  std::vector<Region> detect(const cv::Mat& bgr, const DetectorRules& rules);
  // The probability (0 to 1) that a line image (upright crop, any size) is upside down.
  float upside_down(const cv::Mat& line_bgr);
  // Frees the detector and classifier with their buffers; detect() reads the detector again.
  void release_detector();
  // Reads one line image (a crop whose text runs left to right).
  Reading read(const cv::Mat& line_bgr);
  // Reads many line images, packing those no wider than `pack_width` (a prepared recogniser
  // width) side by side into shared inputs: fewer, fuller forward passes through one graph.
  // Lines up to `squeeze` times wider are narrowed to fit one input on their own. A packing
  // width of 0 reads each line on its own.
  std::vector<Reading> read_packed(const std::vector<cv::Mat>& lines, int pack_width,
                                   double squeeze = 1.0);

 private:
  cv::dnn::Net& recogniser(int width);
  int width_for(int wanted) const;  // the narrowest prepared width that holds `wanted`
  cv::Mat forward_recogniser(int width, const cv::Mat& blob);
  // Greedy CTC decoding of the output steps [first_step, end_step).
  Reading decode(const cv::Mat& out, int first_step, int end_step) const;

  cv::dnn::Net load(const char* phase, const std::filesystem::path& file);

  std::filesystem::path dir_;
  PhaseClock* clock_;
  cv::dnn::Net detector_;
  cv::Size detector_size_;  // of the input the detector last read
  cv::dnn::Net classifier_;
  std::vector<int> widths_;  // recogniser input widths prepared at build time, ascending
  std::map<int, cv::dnn::Net> recognisers_;
  std::vector<std::string> characters_;  // index 0 is the CTC blank
};

// The upright line image behind a region: the quadrilateral warped to a rectangle whose
// height is the region's thickness.
cv::Mat crop_region(const cv::Mat& bgr, const Region& region);

}  // namespace zennick_ocr
