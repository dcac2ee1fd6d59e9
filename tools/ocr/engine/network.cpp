#include "network.hpp"

#include <stdexcept>

namespace zennick_ocr {

Network::Network(const std::filesystem::path& file, const NetworkOptions& options) {
  if (!std::filesystem::is_regular_file(file)) {
    throw std::runtime_error("missing model file " + file.string());
  }
  context_ = std::make_unique<ConvolutionContext>(options.hand_over, options.buffers);
  // OpenCV's ONNX importer makes most layers while it reads the graph, the rest at the first
  // pass: both belong to this network's context.
  ConvolutionContext::Bind bind(*context_);
  net_ = cv::dnn::readNetFromONNX(file.string());
  net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
}

cv::Mat Network::forward(const cv::Mat& blob) {
  ConvolutionContext::Bind bind(*context_);
  net_.setInput(blob);
  return net_.forward();
}

}  // namespace zennick_ocr
