#include "direct_eltwise.hpp"

#include "layer_versions.hpp"

#if ZENNICK_OCR_OPENCV_LAYERS

#include <algorithm>
#include <cctype>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.hpp>
#include <optional>
#include <string>
#include <vector>

#include "layer_override.hpp"

namespace zennick_ocr {
namespace {

using cv::dnn::ActivationLayer;
using cv::dnn::LayerParams;
using cv::dnn::MatShape;

enum class Operation { product, sum, other };

Operation read_operation(const LayerParams& p) {
  // Coefficients weigh the inputs of a sum and other channel modes pad or cut them: both stay
  // with OpenCV's layer.
  if (p.has("coeff") || p.has("output_channels_mode")) return Operation::other;
  std::string op = p.get<std::string>("operation", "sum");
  std::transform(op.begin(), op.end(), op.begin(), [](unsigned char c) { return std::tolower(c); });
  if (op == "prod") return Operation::product;
  if (op == "sum") return Operation::sum;
  return Operation::other;
}

// How the smaller input spreads over the larger: each of its values covers `inner`
// consecutive values of the larger (1 when the shapes are equal).
struct Spread {
  size_t outer = 0, inner = 0;
};

std::optional<Spread> spread_of(const cv::Mat& large, const cv::Mat& small) {
  if (large.dims != small.dims || large.dims < 2) return std::nullopt;
  if (std::equal(large.size.p, large.size.p + large.dims, small.size.p)) {
    return Spread{large.total(), 1};
  }
  // A per-channel vector: the same batch and channels, 1 along every later axis.
  if (large.size[0] != small.size[0] || large.size[1] != small.size[1]) return std::nullopt;
  for (int d = 2; d < small.dims; ++d) {
    if (small.size[d] != 1) return std::nullopt;
  }
  const size_t outer = static_cast<size_t>(large.size[0]) * large.size[1];
  return Spread{outer, large.total() / outer};
}

// out = op(large, small), with each value of `small` spread over `inner` values of `large`.
template <typename Op>
void apply(const cv::Mat& large, const cv::Mat& small, Spread spread, cv::Mat& out, Op op) {
  const float* a = large.ptr<float>();
  const float* b = small.ptr<float>();
  float* o = out.ptr<float>();
  if (spread.inner == 1) {
    for (size_t i = 0; i < spread.outer; ++i) o[i] = op(a[i], b[i]);
    return;
  }
  for (size_t k = 0; k < spread.outer; ++k, a += spread.inner, o += spread.inner) {
    const float w = b[k];
    for (size_t i = 0; i < spread.inner; ++i) o[i] = op(a[i], w);
  }
}

class DirectEltwise : public cv::dnn::EltwiseLayer {
 public:
  explicit DirectEltwise(const LayerParams& p)
      : operation_(read_operation(p)), opencv_(cv::dnn::EltwiseLayer::create(p)) {
    setParamsFrom(p);
  }

  bool supportBackend(int backend) override { return backend == cv::dnn::DNN_BACKEND_OPENCV; }

  bool getMemoryShapes(const std::vector<MatShape>& inputs, const int required_outputs,
                       std::vector<MatShape>& outputs,
                       std::vector<MatShape>& internals) const override {
    return opencv_->getMemoryShapes(inputs, required_outputs, outputs, internals);
  }

  void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override {
    opencv_->finalize(inputs, outputs);
  }

  // An activation that follows is applied by whichever path runs, as OpenCV's layer would: it
  // takes one, refuses a second, and forgets it when offered none.
  bool setActivation(const cv::Ptr<ActivationLayer>& layer) override {
    if (opencv_->setActivation(layer)) {
      activation_ = layer;
      return true;
    }
    if (!layer) activation_.release();
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
               cv::OutputArrayOfArrays internals_arr) override {
    std::vector<cv::Mat> inputs, outputs;
    inputs_arr.getMatVector(inputs);
    outputs_arr.getMatVector(outputs);
    if (!forward_directly(inputs, outputs))
      opencv_->forward(inputs_arr, outputs_arr, internals_arr);
  }

 private:
  bool forward_directly(const std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs) const {
    if (operation_ == Operation::other || inputs.size() != 2 || outputs.size() != 1) return false;
    const bool first_larger = inputs[0].total() >= inputs[1].total();
    const cv::Mat& large = inputs[first_larger ? 0 : 1];
    const cv::Mat& small = inputs[first_larger ? 1 : 0];
    cv::Mat& out = outputs[0];
    for (const cv::Mat* m : {&large, &small, static_cast<const cv::Mat*>(&out)}) {
      if (m->type() != CV_32F || !m->isContinuous()) return false;
    }
    const auto spread = spread_of(large, small);
    if (!spread || out.total() != large.total()) return false;

    // The output may share memory with an input; the small one is kept apart before writing.
    const uchar* out_end = out.ptr() + out.total() * sizeof(float);
    const bool overlaps =
        small.ptr() < out_end && out.ptr() < small.ptr() + small.total() * sizeof(float);
    const cv::Mat kept = overlaps && spread->inner > 1 ? small.clone() : small;
    if (operation_ == Operation::product) {
      apply(large, kept, *spread, out, [](float x, float y) { return x * y; });
    } else {
      apply(large, kept, *spread, out, [](float x, float y) { return x + y; });
    }
    if (activation_) {
      const int channels = out.dims > 1 ? out.size[1] : 1;
      const size_t plane = out.total() / (static_cast<size_t>(out.size[0]) * channels);
      float* data = out.ptr<float>();
      for (int n = 0; n < out.size[0]; ++n, data += plane * channels) {
        activation_->forwardSlice(data, data, static_cast<int>(plane), plane, 0, channels);
      }
    }
    return true;
  }

  Operation operation_;
  cv::Ptr<cv::dnn::EltwiseLayer> opencv_;
  cv::Ptr<ActivationLayer> activation_;
};

cv::Ptr<cv::dnn::Layer> create_eltwise(LayerParams& params) {
  return cv::makePtr<DirectEltwise>(params);
}

LayerOverride& layer_override() {
  static LayerOverride o("Eltwise", create_eltwise);
  return o;
}

}  // namespace

bool use_direct_eltwise() {
  layer_override().use();
  return true;
}

void use_opencv_eltwise() {
  layer_override().restore();
}

}  // namespace zennick_ocr

#else  // the override is left out (layer_versions.hpp): OpenCV's own layer computes

namespace zennick_ocr {

bool use_direct_eltwise() {
  return false;
}

void use_opencv_eltwise() {}

}  // namespace zennick_ocr

#endif
