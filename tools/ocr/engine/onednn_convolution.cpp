#include "onednn_convolution.hpp"

#include "layer_versions.hpp"

#if ZENNICK_OCR_ONEDNN_LAYERS

#include <cstdlib>
#include <dnnl.hpp>
#include <map>
#include <memory>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/layer.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "layer_override.hpp"
#include "onednn_runtime.hpp"

namespace zennick_ocr {

// The kernels want their own channel-blocked layout; OpenCV hands over plain NCHW. Slot 0 holds
// an input copied in; slots 1 and 2 take outputs in turn, so that one handed over (below) stays
// intact while the next layer writes its own.
class ConvolutionBuffers {
 public:
  void* get(int slot, size_t bytes) {
    Buffer& b = buffers_[slot];
    if (b.bytes < bytes) {
      b.data.reset(static_cast<char*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
      if (!b.data) throw std::bad_alloc();
      b.bytes = bytes;
    }
    return b.data.get();
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  struct Buffer {
    std::unique_ptr<char, Free> data;
    size_t bytes = 0;
  };
  Buffer buffers_[3];
};

namespace {

// A convolution's output left in the blocked layout for the one convolution that reads it.
// OpenCV's plain output is then not written; the next convolution of the context to run either
// is the marked reader of that very tensor and takes the blocked copy, or writes the plain one
// out first. The plain Mat is held, so its memory outlives any pass that stopped half way.
struct HandOver {
  bool live = false;
  std::string key;
  cv::Mat plain;
  dnnl::memory::desc plain_desc;
  dnnl::memory blocked;
  int slot = 0;
};

void write_plain(HandOver& h) {
  OnednnRuntime& rt = onednn_runtime();
  dnnl::memory plain(h.plain_desc, rt.engine, h.plain.ptr<float>());
  dnnl::reorder(h.blocked, plain).execute(rt.stream, h.blocked, plain);
  rt.stream.wait();
  h = HandOver();
}

}  // namespace

struct ConvolutionContext::State {
  bool hand_over = false;
  std::shared_ptr<ConvolutionBuffers> buffers;
  HandOver pending;
  // Keys of the marked readers that exist as oneDNN convolutions: a marked reader OpenCV
  // computes itself would read the plain output, so a producer hands over only to one of these.
  std::map<std::string, int> readers;
  long long hand_overs = 0;
};

namespace {

// The state of the context whose Bind is innermost on this thread: set only while a network is
// set up and run, read by the layer factory.
thread_local const std::shared_ptr<ConvolutionContext::State>* bound_state = nullptr;

using cv::dnn::ActivationLayer;
using cv::dnn::LayerParams;
using cv::dnn::MatShape;
using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

// The geometry of one 2-D convolution as OpenCV's importers describe it.
struct Geometry {
  int outputs = 0, groups = 1;
  int kernel_h = 1, kernel_w = 1, stride_h = 1, stride_w = 1, dilation_h = 1, dilation_w = 1;
  int pad_top = 0, pad_left = 0, pad_bottom = 0, pad_right = 0;
};

// Two values (height, width) of a parameter given as one, two or per-axis names.
std::optional<std::pair<int, int>> pair_param(const LayerParams& p, const std::string& name,
                                              int fallback) {
  if (p.has(name)) {
    const cv::dnn::DictValue& v = p.get(name);
    if (v.size() == 1) return std::pair{v.get<int>(0), v.get<int>(0)};
    if (v.size() == 2) return std::pair{v.get<int>(0), v.get<int>(1)};
    return std::nullopt;
  }
  return std::pair{p.get<int>(name + "_h", fallback), p.get<int>(name + "_w", fallback)};
}

std::optional<Geometry> read_geometry(const LayerParams& p) {
  if (p.blobs.empty() || p.blobs[0].dims != 4 || p.blobs[0].type() != CV_32F) return std::nullopt;
  if (p.has("pad_mode") && !p.get<std::string>("pad_mode").empty()) return std::nullopt;
  Geometry g;
  g.outputs = p.get<int>("num_output", p.blobs[0].size[0]);
  g.groups = p.get<int>("group", 1);
  const auto kernel = pair_param(p, "kernel_size", -1);
  const auto stride = pair_param(p, "stride", 1);
  const auto dilation = pair_param(p, "dilation", 1);
  if (!kernel || !stride || !dilation) return std::nullopt;
  std::tie(g.kernel_h, g.kernel_w) = *kernel;
  std::tie(g.stride_h, g.stride_w) = *stride;
  std::tie(g.dilation_h, g.dilation_w) = *dilation;
  if (p.has("pad_t") && p.has("pad_l") && p.has("pad_b") && p.has("pad_r")) {
    // Per side, as some importers write it; OpenCV reads these before `pad`.
    g.pad_top = p.get<int>("pad_t"), g.pad_left = p.get<int>("pad_l");
    g.pad_bottom = p.get<int>("pad_b"), g.pad_right = p.get<int>("pad_r");
  } else if (p.has("pad")) {
    const cv::dnn::DictValue& v = p.get("pad");
    if (v.size() == 1) {
      g.pad_top = g.pad_left = g.pad_bottom = g.pad_right = v.get<int>(0);
    } else if (v.size() == 2) {
      g.pad_top = g.pad_bottom = v.get<int>(0);
      g.pad_left = g.pad_right = v.get<int>(1);
    } else if (v.size() == 4) {  // begins then ends, as ONNX writes them
      g.pad_top = v.get<int>(0), g.pad_left = v.get<int>(1);
      g.pad_bottom = v.get<int>(2), g.pad_right = v.get<int>(3);
    } else {
      return std::nullopt;
    }
  } else {
    g.pad_top = g.pad_bottom = p.get<int>("pad_h", 0);
    g.pad_left = g.pad_right = p.get<int>("pad_w", 0);
  }
  const cv::Mat& w = p.blobs[0];
  const bool sane = g.outputs == w.size[0] && g.groups > 0 && g.outputs % g.groups == 0 &&
                    g.kernel_h == w.size[2] && g.kernel_w == w.size[3] && g.stride_h > 0 &&
                    g.stride_w > 0 && g.dilation_h > 0 && g.dilation_w > 0 && g.pad_top >= 0 &&
                    g.pad_left >= 0 && g.pad_bottom >= 0 && g.pad_right >= 0;
  if (!sane) return std::nullopt;
  if (p.blobs.size() > 1 && p.blobs[1].total() != static_cast<size_t>(g.outputs)) {
    return std::nullopt;
  }
  return g;
}

class OnednnConvolution : public cv::dnn::Layer {
 public:
  OnednnConvolution(const LayerParams& p, const Geometry& g,
                    std::shared_ptr<ConvolutionContext::State> state)
      : g_(g), state_(std::move(state)) {
    setParamsFrom(p);
    // The importer's weights are kept as they are and read again when OpenCV undoes the
    // fusions: folded layers only change each output's scale, which the copy into the
    // kernel's layout applies, and the bias.
    original_weights_ = p.blobs[0];
    original_bias_ = p.blobs.size() > 1 ? p.blobs[1].reshape(1, 1).clone()
                                        : cv::Mat::zeros(1, g_.outputs, CV_32F);
    weight_scales_.assign(static_cast<size_t>(g_.outputs), 1.f);
    bias_ = original_bias_.clone();
    output_key_ = p.get<std::string>("blocked_output_key", "");
    output_after_ = p.get<std::string>("blocked_output_after", "");
    input_key_ = p.get<std::string>("blocked_input_key", "");
    if (!input_key_.empty()) ++state_->readers[input_key_];
    fused_through_ = name;
  }

  ~OnednnConvolution() override {
    if (!input_key_.empty() && --state_->readers[input_key_] == 0) {
      state_->readers.erase(input_key_);
    }
  }

  bool getMemoryShapes(const std::vector<MatShape>& inputs, const int,
                       std::vector<MatShape>& outputs, std::vector<MatShape>&) const override {
    const MatShape& in = inputs.at(0);
    CV_Assert(in.size() == 4);
    MatShape out{in[0], g_.outputs, in[2], in[3]};
    if (in[2] > 0 && in[3] > 0) {  // the importer passes 0 for sizes known only at run time
      out[2] = (in[2] + g_.pad_top + g_.pad_bottom - (g_.kernel_h - 1) * g_.dilation_h - 1) /
                   g_.stride_h +
               1;
      out[3] = (in[3] + g_.pad_left + g_.pad_right - (g_.kernel_w - 1) * g_.dilation_w - 1) /
                   g_.stride_w +
               1;
    }
    outputs.assign(1, out);
    return false;
  }

  // A batch norm or per-channel scale right after the convolution folds into its weights.
  bool tryFuse(cv::Ptr<cv::dnn::Layer>& top) override {
    if (!top || post_ops_.len() > 0) return false;
    cv::Mat scale, shift;
    top->getScaleShift(scale, shift);
    if (scale.empty() && shift.empty()) return false;
    const auto channel_value = [&](const cv::Mat& m, int o, float none) {
      if (m.empty()) return none;
      return m.ptr<float>()[m.total() == 1 ? 0 : o];
    };
    if ((!scale.empty() && scale.total() != 1 && scale.total() != size_t(g_.outputs)) ||
        (!shift.empty() && shift.total() != 1 && shift.total() != size_t(g_.outputs))) {
      return false;
    }
    for (int o = 0; o < g_.outputs; ++o) {
      fold(o, channel_value(scale, o, 1.f), channel_value(shift, o, 0.f));
    }
    fused_through_ = top->name;
    return true;
  }

  // OpenCV offers each activation that follows; an empty one undoes every fusion.
  bool setActivation(const cv::Ptr<ActivationLayer>& layer) override {
    if (!layer) {
      weight_scales_.assign(static_cast<size_t>(g_.outputs), 1.f);
      bias_ = original_bias_.clone();
      post_ops_ = dnnl::post_ops();
      operands_.clear();
      built_.clear();
      fused_through_ = name;
      return false;
    }
    if (auto power = layer.dynamicCast<cv::dnn::PowerLayer>()) {
      if (power->power != 1.f) return false;
      if (post_ops_.len() == 0) {  // a*x + b before any other activation is exact in the weights
        for (int o = 0; o < g_.outputs; ++o) fold(o, power->scale, power->shift);
        fused_through_ = layer->name;
        return true;
      }
      // After one, oneDNN 2.6's blocked kernels give wrong sums for two linear eltwise steps in a
      // row (found comparing with OpenCV); a product and a sum with a one-value operand are right.
      if (power->scale != 1.f) append_binary(dnnl::algorithm::binary_mul, power->scale);
      if (power->shift != 0.f) append_binary(dnnl::algorithm::binary_add, power->shift);
      built_.clear();
      fused_through_ = layer->name;
      return true;
    }
    if (tryFuseActivation(layer)) {
      fused_through_ = layer->name;
      return true;
    }
    cv::Ptr<cv::dnn::Layer> as_layer = layer;
    return tryFuse(as_layer);
  }

  void forward(cv::InputArrayOfArrays inputs_arr, cv::OutputArrayOfArrays outputs_arr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputs_arr.getMatVector(inputs);
    outputs_arr.getMatVector(outputs);
    const cv::Mat& in = inputs.at(0);
    cv::Mat& out = outputs.at(0);
    CV_Assert(in.dims == 4 && in.type() == CV_32F && in.isContinuous() && out.isContinuous());
    const MatShape shape(in.size.p, in.size.p + 4);
    if (shape != built_) build(shape);

    OnednnRuntime& rt = onednn_runtime();
    HandOver& h = state_->pending;
    ConvolutionBuffers& buffers = *state_->buffers;
    const bool mine = h.live && !input_key_.empty() && h.key == input_key_ &&
                      h.plain.data == in.data && h.plain_desc == plain_src_;
    if (h.live && !mine) write_plain(h);

    // The input as it is: the blocked tensor handed over, or OpenCV's plain one.
    dnnl::memory given =
        mine ? h.blocked : dnnl::memory(plain_src_, rt.engine, const_cast<float*>(in.ptr<float>()));
    if (mine) ++state_->hand_overs;
    dnnl::memory src = given;
    int src_slot = mine ? h.slot : 0;
    if (given.get_desc() != kernel_src_) {
      src = dnnl::memory(kernel_src_, rt.engine, buffers.get(0, kernel_src_.get_size()));
      dnnl::reorder(given, src).execute(rt.stream, given, src);
      src_slot = 0;
    }
    dnnl::memory user_dst(plain_dst_, rt.engine, out.ptr<float>());
    dnnl::memory dst = user_dst;
    const int dst_slot = src_slot == 1 ? 2 : 1;
    if (kernel_dst_ != plain_dst_) {
      dst = dnnl::memory(kernel_dst_, rt.engine, buffers.get(dst_slot, kernel_dst_.get_size()));
    }
    std::unordered_map<int, dnnl::memory> args{{DNNL_ARG_SRC, src},
                                               {DNNL_ARG_WEIGHTS, kernel_weights_},
                                               {DNNL_ARG_BIAS, bias_memory_},
                                               {DNNL_ARG_DST, dst}};
    for (const Operand& operand : operands_) {
      args[DNNL_ARG_ATTR_MULTIPLE_POST_OP(operand.post_op) | DNNL_ARG_SRC_1] = operand.memory;
    }
    convolution_.execute(rt.stream, args);
    h = HandOver();  // taken, if it was this layer's
    if (dst != user_dst && hands_over()) {
      h = HandOver{true, output_key_, out, plain_dst_, dst, dst_slot};
    } else if (dst != user_dst) {
      dnnl::reorder(dst, user_dst).execute(rt.stream, dst, user_dst);
    }
    rt.stream.wait();
  }

 private:
  // Whether the output may stay blocked: the marked reader is a oneDNN convolution and this
  // layer took over every layer in between, so OpenCV runs nothing that reads the plain one.
  bool hands_over() const {
    if (!state_->hand_over || output_key_.empty() || !state_->readers.contains(output_key_)) {
      return false;
    }
    // OpenCV's importer names a node's layer "onnx_node!" and the node's name.
    return fused_through_ == output_after_ || fused_through_ == "onnx_node!" + output_after_;
  }

  void fold(int o, float scale, float shift) {
    weight_scales_[static_cast<size_t>(o)] *= scale;
    bias_.ptr<float>()[o] = bias_.ptr<float>()[o] * scale + shift;
    built_.clear();
  }

  // A post-op combining the output with one value, held for the primitive's arguments.
  void append_binary(dnnl::algorithm algorithm, float value) {
    operands_.push_back({post_ops_.len(), value, {}});
    post_ops_.append_binary(algorithm, operand_desc());
  }

  static dnnl::memory::desc operand_desc() {
    return dnnl::memory::desc({1, 1, 1, 1}, dt::f32, tag::nchw);
  }

  bool tryFuseActivation(const cv::Ptr<ActivationLayer>& layer) {
    using algo = dnnl::algorithm;
    if (auto relu = layer.dynamicCast<cv::dnn::ReLULayer>()) {
      post_ops_.append_eltwise(1.f, algo::eltwise_relu, relu->negativeSlope, 0.f);
    } else if (auto relu6 = layer.dynamicCast<cv::dnn::ReLU6Layer>()) {
      post_ops_.append_eltwise(1.f, algo::eltwise_clip, relu6->minValue, relu6->maxValue);
    } else if (layer.dynamicCast<cv::dnn::HardSwishLayer>()) {
      post_ops_.append_eltwise(1.f, algo::eltwise_hardswish, 0.f, 0.f);
    } else if (layer.dynamicCast<cv::dnn::SigmoidLayer>()) {
      post_ops_.append_eltwise(1.f, algo::eltwise_logistic, 0.f, 0.f);
    } else {
      return false;
    }
    built_.clear();
    return true;
  }

  void build(const MatShape& in) {
    const int channels = in[1];
    if (channels != original_weights_.size[1] * g_.groups) {
      throw std::runtime_error("convolution " + name + ": input has " + std::to_string(channels) +
                               " channels, weights expect " +
                               std::to_string(original_weights_.size[1] * g_.groups));
    }
    std::vector<MatShape> outs, unused;
    getMemoryShapes({in}, 1, outs, unused);
    const MatShape& out = outs[0];
    const dnnl::memory::dims src_dims{in[0], in[1], in[2], in[3]};
    const dnnl::memory::dims dst_dims{out[0], out[1], out[2], out[3]};
    const bool grouped = g_.groups > 1;
    const dnnl::memory::dims weight_dims =
        grouped
            ? dnnl::memory::dims{g_.groups, g_.outputs / g_.groups, original_weights_.size[1],
                                 g_.kernel_h, g_.kernel_w}
            : dnnl::memory::dims{g_.outputs, original_weights_.size[1], g_.kernel_h, g_.kernel_w};
    plain_src_ = dnnl::memory::desc(src_dims, dt::f32, tag::nchw);
    plain_dst_ = dnnl::memory::desc(dst_dims, dt::f32, tag::nchw);
    const dnnl::memory::desc bias_desc({g_.outputs}, dt::f32, tag::a);

    OnednnRuntime& rt = onednn_runtime();
    dnnl::primitive_attr attr;
    attr.set_post_ops(post_ops_);
    // Layouts left to oneDNN ("any") pick its fastest kernels; the copies to and from the
    // blocked layout cost far less than the plain-layout kernels lose.
    const dnnl::convolution_forward::desc desc(
        dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct,
        dnnl::memory::desc(src_dims, dt::f32, tag::any),
        dnnl::memory::desc(weight_dims, dt::f32, tag::any), bias_desc,
        dnnl::memory::desc(dst_dims, dt::f32, tag::any), {g_.stride_h, g_.stride_w},
        {g_.dilation_h - 1, g_.dilation_w - 1}, {g_.pad_top, g_.pad_left},
        {g_.pad_bottom, g_.pad_right});
    dnnl::convolution_forward::primitive_desc pd(desc, attr, rt.engine);
    // The brgemm kernels are generated at first use and, in a process that runs each layer a
    // handful of times, cost more to make than they save; the plain JIT ones are next in line.
    while (std::string(pd.impl_info_str()).rfind("brgconv", 0) == 0 && pd.next_impl()) {
    }
    convolution_ = dnnl::convolution_forward(pd);
    kernel_src_ = pd.src_desc();
    kernel_dst_ = pd.dst_desc();

    dnnl::memory plain_weights(
        dnnl::memory::desc(weight_dims, dt::f32, grouped ? tag::goihw : tag::oihw), rt.engine,
        const_cast<float*>(original_weights_.ptr<float>()));
    kernel_weights_ = dnnl::memory(pd.weights_desc(), rt.engine);
    dnnl::primitive_attr scaled;
    // One scale per output channel: the first weight dimension, or the group and the output
    // within it, which together run over the outputs in order.
    scaled.set_output_scales(grouped ? 0b11 : 0b1, weight_scales_);
    dnnl::reorder(plain_weights, kernel_weights_, scaled)
        .execute(rt.stream, plain_weights, kernel_weights_);
    bias_memory_ = dnnl::memory(bias_desc, rt.engine, bias_.ptr<float>());
    for (Operand& operand : operands_) {
      operand.memory = dnnl::memory(operand_desc(), rt.engine, &operand.value);
    }
    rt.stream.wait();
    built_ = in;
  }

  Geometry g_;
  std::shared_ptr<ConvolutionContext::State> state_;
  cv::Mat bias_, original_weights_, original_bias_;
  std::vector<float> weight_scales_;  // per output, from the layers folded in
  dnnl::post_ops post_ops_;
  struct Operand {
    int post_op;  // its index in post_ops_
    float value;
    dnnl::memory memory;  // over `value`, made with the primitive
  };
  std::vector<Operand> operands_;  // never reallocated between build() and forward()
  MatShape built_;                 // the input shape the primitive below was made for
  std::string output_key_, output_after_, input_key_;  // blocked hand-over marks, if any
  std::string fused_through_;  // the name of the last layer this one took over, or its own
  dnnl::convolution_forward convolution_;
  dnnl::memory::desc plain_src_, plain_dst_, kernel_src_, kernel_dst_;
  dnnl::memory kernel_weights_, bias_memory_;
};

cv::Ptr<cv::dnn::Layer> create_convolution(LayerParams& params) {
  if (const auto geometry = read_geometry(params)) {
    std::shared_ptr<ConvolutionContext::State> state;
    if (bound_state) {
      state = *bound_state;
    } else {  // a network run outside any context: its own buffers, no hand-overs
      state = std::make_shared<ConvolutionContext::State>();
      state->buffers = std::make_shared<ConvolutionBuffers>();
    }
    return cv::makePtr<OnednnConvolution>(params, *geometry, std::move(state));
  }
  return cv::dnn::ConvolutionLayer::create(params);
}

LayerOverride& layer_override() {
  static LayerOverride o("Convolution", create_convolution);
  return o;
}

}  // namespace

bool use_onednn_convolution() {
  layer_override().use();
  return true;
}

void use_opencv_convolution() {
  layer_override().restore();
}

ConvolutionContext::ConvolutionContext(bool hand_over, std::shared_ptr<ConvolutionBuffers> buffers)
    : state_(std::make_shared<State>()) {
  state_->hand_over = hand_over;
  state_->buffers = buffers ? std::move(buffers) : make_buffers();
}

ConvolutionContext::~ConvolutionContext() = default;

std::shared_ptr<ConvolutionBuffers> ConvolutionContext::make_buffers() {
  return std::make_shared<ConvolutionBuffers>();
}

long long ConvolutionContext::hand_overs() const {
  return state_->hand_overs;
}

ConvolutionContext::Bind::Bind(ConvolutionContext& context) : previous_(bound_state) {
  bound_state = &context.state_;
}

ConvolutionContext::Bind::~Bind() {
  bound_state = previous_;
}

}  // namespace zennick_ocr

#else  // the override is left out (layer_versions.hpp): OpenCV's own layer computes

namespace zennick_ocr {

bool use_onednn_convolution() {
  return false;
}

void use_opencv_convolution() {}

class ConvolutionBuffers {};

struct ConvolutionContext::State {};

ConvolutionContext::ConvolutionContext(bool, std::shared_ptr<ConvolutionBuffers>) {}

ConvolutionContext::~ConvolutionContext() = default;

std::shared_ptr<ConvolutionBuffers> ConvolutionContext::make_buffers() {
  return nullptr;
}

long long ConvolutionContext::hand_overs() const {
  return 0;
}

ConvolutionContext::Bind::Bind(ConvolutionContext&) : previous_(nullptr) {}

ConvolutionContext::Bind::~Bind() = default;

}  // namespace zennick_ocr

#endif
