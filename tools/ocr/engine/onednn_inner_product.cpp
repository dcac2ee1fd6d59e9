/*
 * Computes fully connected layers with oneDNN in place of OpenCV's, for the layers whose
 * description passes a check when they are created; the others get OpenCV's class. A layer wraps
 * OpenCV's input and output buffers without copying and runs a primitive kept per count of input
 * rows, built with its reordered weights the first time that count appears. Execution goes through
 * the engine and stream of onednn_runtime(), so these layers must not run on two threads at once.
 * When ZENNICK_OCR_ONEDNN_LAYERS is off, the two public functions remain as stubs.
 */
#include "onednn_inner_product.hpp"

#include "layer_versions.hpp"

#if ZENNICK_OCR_ONEDNN_LAYERS

#include <dnnl.hpp>
#include <map>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.hpp>
#include <vector>

#include "layer_override.hpp"
#include "onednn_runtime.hpp"

namespace zennick_ocr {
namespace {

using cv::dnn::LayerParams;
using cv::dnn::MatShape;
using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

// Whether the importer's description is the plain case this layer computes: weights given as
// one [outputs, inputs] float matrix, a bias of one value per output or none.
bool covered(const LayerParams& p) {
  if (p.blobs.empty() || p.blobs[0].dims != 2 || p.blobs[0].type() != CV_32F) return false;
  if (p.get<bool>("transA", false) || p.get<bool>("transB", false)) return false;
  const int outputs = p.blobs[0].size[0];
  if (p.get<int>("num_output", outputs) != outputs) return false;
  // Without an explicit bias_term, a second blob counts as the bias; the constructor repeats this
  // default and relies on the size checked here.
  if (p.get<bool>("bias_term", p.blobs.size() > 1)) {
    if (p.blobs.size() < 2 || p.blobs[1].total() != static_cast<size_t>(outputs)) return false;
  }
  return true;
}

class OnednnInnerProduct : public cv::dnn::InnerProductLayer {
 public:
  explicit OnednnInnerProduct(const LayerParams& p) {
    setParamsFrom(p);
    axis = p.get<int>("axis", 1);
    weights_ = p.blobs[0];
    // A missing bias becomes zeros, so one form of the primitive serves both cases. The clone
    // matters because bias_memory_ points into this matrix.
    bias_ = p.get<bool>("bias_term", p.blobs.size() > 1)
                ? p.blobs[1].reshape(1, 1).clone()
                : cv::Mat::zeros(1, weights_.size[0], CV_32F);
  }

  bool supportBackend(int backend) override { return backend == cv::dnn::DNN_BACKEND_OPENCV; }

  // Dimensions from the axis on collapse into one of the output count: with axis 2 and 50 outputs,
  // [1, 80, 120] becomes [1, 80, 50]. Returning false tells OpenCV not to compute in place, as the
  // kernel reads its input while writing.
  bool getMemoryShapes(const std::vector<MatShape>& inputs, const int,
                       std::vector<MatShape>& outputs, std::vector<MatShape>&) const override {
    const MatShape& in = inputs.at(0);
    const int a = normalised_axis(static_cast<int>(in.size()));
    MatShape out(in.begin(), in.begin() + a);
    out.push_back(weights_.size[0]);
    outputs.assign(1, out);
    return false;
  }

  void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputs_arr.getMatVector(inputs);
    outputs_arr.getMatVector(outputs);
    const cv::Mat& in = inputs.at(0);
    cv::Mat& out = outputs.at(0);
    // The kernel gets bare pointers and assumes dense rows, so gaps between rows would be misread.
    CV_Assert(in.type() == CV_32F && in.isContinuous() && out.isContinuous());
    const int a = normalised_axis(in.dims);
    // Dimensions before the axis fold into rows: [1, 80, 120] with axis 2 gives 80 rows of depth
    // 120.
    size_t rows = 1;
    for (int d = 0; d < a; ++d) rows *= static_cast<size_t>(in.size[d]);
    const size_t depth = in.total() / rows;
    const int outputs_n = weights_.size[0];
    CV_Assert(depth == static_cast<size_t>(weights_.size[1]) &&
              out.total() == rows * static_cast<size_t>(outputs_n));

    OnednnRuntime& rt = onednn_runtime();
    // Must come before the execute call, since kernel() also fills bias_memory_.
    Kernel& k = kernel(static_cast<int>(rows));
    dnnl::memory src(k.src, rt.engine, const_cast<float*>(in.ptr<float>()));
    dnnl::memory dst(k.dst, rt.engine, out.ptr<float>());
    k.product.execute(rt.stream, {{DNNL_ARG_SRC, src},
                                  {DNNL_ARG_WEIGHTS, k.weights},
                                  {DNNL_ARG_BIAS, bias_memory_},
                                  {DNNL_ARG_DST, dst}});
    // src and dst borrow OpenCV's buffers, so the work has to end before they are handed back.
    rt.stream.wait();
  }

 private:
  struct Kernel {
    dnnl::inner_product_forward product;
    dnnl::memory::desc src, dst;
    dnnl::memory weights;  // in the layout the kernel reads
  };

  // A negative axis counts from the end: -1 of 3 dimensions is 2.
  int normalised_axis(int dims) const { return axis < 0 ? axis + dims : axis; }

  // The primitive for `rows` input rows, made on first use: the count stays the same from one
  // pass to the next for a network with a fixed input.
  Kernel& kernel(int rows) {
    auto found = kernels_.find(rows);
    if (found != kernels_.end()) return found->second;
    OnednnRuntime& rt = onednn_runtime();
    const int outputs_n = weights_.size[0], depth = weights_.size[1];
    const dnnl::memory::desc src({rows, depth}, dt::f32, tag::nc);
    const dnnl::memory::desc dst({rows, outputs_n}, dt::f32, tag::nc);
    const dnnl::memory::desc bias({outputs_n}, dt::f32, tag::a);
    // Only the weights' layout is left to oneDNN (tag::any); input and output stay plain because
    // they are OpenCV's own memory.
    const dnnl::inner_product_forward::desc desc(
        dnnl::prop_kind::forward_inference, src,
        dnnl::memory::desc({outputs_n, depth}, dt::f32, tag::any), bias, dst);
    const dnnl::inner_product_forward::primitive_desc pd(desc, rt.engine);
    dnnl::memory plain(dnnl::memory::desc({outputs_n, depth}, dt::f32, tag::oi), rt.engine,
                       const_cast<float*>(weights_.ptr<float>()));
    dnnl::memory weights(pd.weights_desc(), rt.engine);
    dnnl::reorder(plain, weights).execute(rt.stream, plain, weights);
    // Shared by the kernels, as the bias does not depend on the row count.
    if (!bias_memory_) bias_memory_ = dnnl::memory(bias, rt.engine, bias_.ptr<float>());
    rt.stream.wait();
    return kernels_.emplace(rows, Kernel{dnnl::inner_product_forward(pd), src, dst, weights})
        .first->second;
  }

  cv::Mat weights_, bias_;
  dnnl::memory bias_memory_;
  // Entries are never dropped, and each holds its own copy of the weights, so varying row counts
  // cost memory.
  std::map<int, Kernel> kernels_;
};

cv::Ptr<cv::dnn::Layer> create_inner_product(LayerParams& params) {
  if (covered(params)) return cv::makePtr<OnednnInnerProduct>(params);
  // Builds OpenCV's class directly, without going back through the layer registry.
  return cv::dnn::InnerProductLayer::create(params);
}

LayerOverride& layer_override() {
  static LayerOverride o("InnerProduct", create_inner_product);
  return o;
}

}  // namespace

bool use_onednn_inner_product() {
  layer_override().use();
  return true;
}

void use_opencv_inner_product() {
  layer_override().restore();
}

}  // namespace zennick_ocr

#else  // the override is left out (layer_versions.hpp): OpenCV's own layer computes

namespace zennick_ocr {

bool use_onednn_inner_product() {
  return false;
}

// Nothing to restore: in this build the layer was never replaced.
void use_opencv_inner_product() {}

}  // namespace zennick_ocr

#endif
