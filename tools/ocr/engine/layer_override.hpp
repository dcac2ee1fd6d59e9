#pragma once
// One of OpenCV's dnn layer types computed by a class of our own while the override is in use.
// OpenCV makes a network's layers when it first runs it, so the choice holds for networks
// first run after use() or restore().
#include <opencv2/dnn/layer.hpp>

namespace zennick_ocr {

class LayerOverride {
 public:
  LayerOverride(const char* type, cv::dnn::LayerFactory::Constructor create)
      : type_(type), create_(create) {}

  void use() {
    if (registered_) return;
    cv::dnn::LayerFactory::registerLayer(type_, create_);
    registered_ = true;
  }

  void restore() {
    if (!registered_) return;
    cv::dnn::LayerFactory::unregisterLayer(type_);
    registered_ = false;
  }

 private:
  const char* type_;
  cv::dnn::LayerFactory::Constructor create_;
  bool registered_ = false;
};

}  // namespace zennick_ocr
