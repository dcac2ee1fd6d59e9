#pragma once
// The PP-OCR line direction classifier (mobile v2.0): whether a line image is upside down.
#include <filesystem>
#include <opencv2/core.hpp>

#include "network.hpp"
#include "phase_clock.hpp"

namespace zennick_ocr {

class LineClassifier {
 public:
  // Reads the network (cls.onnx). Throws as Network does.
  LineClassifier(std::filesystem::path model_file, NetworkOptions options,
                 PhaseClock* clock = nullptr);

  // The probability (0 to 1) that a line image (upright crop, any size) is upside down.
  float upside_down(const cv::Mat& line_bgr);

  // Frees the network and its buffers; upside_down() reads it again.
  void release() {
    earlier_hand_overs_ += net_.hand_overs();
    net_ = Network();
  }

  // Blocked hand-overs between its convolutions so far (onednn_convolution.hpp).
  long long hand_overs() const { return earlier_hand_overs_ + net_.hand_overs(); }

 private:
  void load();

  std::filesystem::path file_;
  NetworkOptions options_;
  PhaseClock* clock_;
  Network net_;
  long long earlier_hand_overs_ = 0;  // of the networks read before this one
};

}  // namespace zennick_ocr
