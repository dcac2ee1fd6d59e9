#pragma once
// The PP-OCRv4 text detector: a probability map of text over the page, taken apart into
// regions, one per piece of text.
#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "line_image.hpp"
#include "network.hpp"
#include "phase_clock.hpp"

namespace zennick_ocr {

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

class Detector {
 public:
  // Reads the network (det.onnx). Throws as Network does.
  Detector(std::filesystem::path model_file, NetworkOptions options, PhaseClock* clock = nullptr);

  std::vector<Region> detect(const cv::Mat& bgr, const DetectorRules& rules);

  // Frees the network and its buffers; detect() reads it again.
  void release();

  // Blocked hand-overs between its convolutions so far (onednn_convolution.hpp).
  long long hand_overs() const { return earlier_hand_overs_ + net_.hand_overs(); }

 private:
  void load();

  std::filesystem::path file_;
  NetworkOptions options_;
  PhaseClock* clock_;
  Network net_;
  cv::Size input_size_;               // of the input the network last read
  long long earlier_hand_overs_ = 0;  // of the networks read before this one
};

}  // namespace zennick_ocr
