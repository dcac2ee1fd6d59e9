#pragma once
// One prepared network read from its ONNX file and run by OpenCV's dnn module, with the state
// its oneDNN convolutions share (onednn_convolution.hpp) owned here.
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "onednn_convolution.hpp"

namespace zennick_ocr {

struct NetworkOptions {
  bool hand_over = true;  // marked convolution pairs pass their output in the blocked layout
  // Buffers shared with the other networks of one recognition (they run one after another).
  std::shared_ptr<ConvolutionBuffers> buffers;
};

class Network {
 public:
  Network() = default;
  // Throws std::runtime_error when the file is missing, cv::Exception when it is broken.
  Network(const std::filesystem::path& file, const NetworkOptions& options);

  bool empty() const { return !context_; }

  // The first output for a [1, C, H, W] input. Valid until the next forward().
  cv::Mat forward(const cv::Mat& blob);

  long long hand_overs() const { return context_ ? context_->hand_overs() : 0; }

 private:
  cv::dnn::Net net_;
  std::unique_ptr<ConvolutionContext> context_;
};

}  // namespace zennick_ocr
