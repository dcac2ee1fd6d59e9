// The recogniser's oneDNN convolution against OpenCV's own, on small networks built in code.
#include "onednn_convolution.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <string>
#include <vector>

namespace {

using cv::dnn::LayerParams;
using cv::dnn::Net;

cv::Mat random_blob(cv::RNG& rng, const std::vector<int>& shape, float low = -1.f,
                    float high = 1.f) {
  cv::Mat m(shape, CV_32F);
  rng.fill(m, cv::RNG::UNIFORM, low, high);
  return m;
}

cv::dnn::DictValue ints(const std::vector<int>& v) {
  return v.size() == 1 ? cv::dnn::DictValue(v[0])
                       : cv::dnn::DictValue::arrayInt(v.data(), static_cast<int>(v.size()));
}

// One convolution as an importer describes it. Sizes of one value apply to both axes.
struct Conv {
  int inputs = 4, outputs = 8;
  std::vector<int> kernel = {3}, stride = {1}, dilation = {1}, pad = {1};
  int group = 1;
  bool bias = true;
  bool pad_per_side = false;  // four `pad` values written as pad_t, pad_l, pad_b, pad_r
  std::string pad_mode = "";  // a named padding instead of `pad`
};

LayerParams convolution(const Conv& c, cv::RNG& rng) {
  LayerParams p;
  p.type = "Convolution";
  p.name = "conv";
  const int kh = c.kernel.front(), kw = c.kernel.back();
  p.set("kernel_size", ints(c.kernel));
  p.set("stride", ints(c.stride));
  p.set("dilation", ints(c.dilation));
  if (!c.pad_mode.empty()) {
    p.set("pad_mode", c.pad_mode);
  } else if (c.pad_per_side) {
    p.set("pad_t", c.pad[0]);
    p.set("pad_l", c.pad[1]);
    p.set("pad_b", c.pad[2]);
    p.set("pad_r", c.pad[3]);
    p.set("pad", 0);  // the sides win
  } else {
    p.set("pad", ints(c.pad));
  }
  p.set("group", c.group);
  p.set("num_output", c.outputs);
  p.set("bias_term", c.bias);
  p.blobs.push_back(random_blob(rng, {c.outputs, c.inputs / c.group, kh, kw}));
  if (c.bias) p.blobs.push_back(random_blob(rng, {1, c.outputs}));
  return p;
}

// A layer that may follow the convolution; `channels` is the convolution's output count.
struct After {
  std::string type;
  float a = 0, b = 0;  // slope, bounds, or scale and shift, by type
  float power = 1;     // of a Power layer
};

LayerParams following(const After& f, int channels, cv::RNG& rng) {
  LayerParams p;
  p.type = f.type;
  if (f.type == "BatchNorm") {
    p.set("has_weight", true);
    p.set("has_bias", true);
    p.set("eps", 1e-5f);
    p.blobs = {random_blob(rng, {1, channels}), random_blob(rng, {1, channels}, 0.5f, 2.f),
               random_blob(rng, {1, channels}, 0.5f, 1.5f), random_blob(rng, {1, channels})};
  } else if (f.type == "Power") {
    p.set("power", f.power);
    p.set("scale", f.a);
    p.set("shift", f.b);
  } else if (f.type == "ReLU") {
    p.set("negative_slope", f.a);
  } else if (f.type == "ReLU6") {
    p.set("min_value", f.a);
    p.set("max_value", f.b);
  }
  return p;
}

struct Network {
  Conv conv = {};
  std::vector<After> after = {};
};

// The convolution gets layer id 1, the layers after it the ids that follow in order. Weights
// come from a fixed seed, so two networks built from one description hold the same ones.
Net build(const Network& n) {
  cv::RNG rng(20240611);
  Net net;
  LayerParams conv = convolution(n.conv, rng);
  net.addLayerToPrev(conv.name, conv.type, conv);
  for (size_t i = 0; i < n.after.size(); ++i) {
    LayerParams p = following(n.after[i], n.conv.outputs, rng);
    p.name = "after" + std::to_string(i);
    net.addLayerToPrev(p.name, p.type, p);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

constexpr int kConvId = 1;

cv::Mat run(Net& net, const cv::Mat& input) {
  net.setInput(input);
  return net.forward().clone();  // the final output only, so nothing in between is kept
}

// Whether OpenCV skipped the layer because the one before it took it over: the profile of the
// last pass gives skipped layers zero ticks, and leaves out the input layer (id 0).
bool fused(Net& net, int id) {
  std::vector<double> ticks;
  net.getPerfProfile(ticks);
  return ticks.at(id - 1) == 0;
}

bool is_opencv_convolution(Net& net) {
  return !net.getLayer(kConvId).dynamicCast<cv::dnn::BaseConvolutionLayer>().empty();
}

::testing::AssertionResult close(const cv::Mat& got, const cv::Mat& want) {
  if (got.dims != want.dims || got.size != want.size) {
    return ::testing::AssertionFailure() << "shapes differ";
  }
  const double scale = cv::norm(want, cv::NORM_INF), diff = cv::norm(got, want, cv::NORM_INF);
  if (scale == 0) return ::testing::AssertionFailure() << "the expected output is all zeros";
  if (diff > 1e-4 * scale) {
    return ::testing::AssertionFailure() << "largest difference " << diff << " at scale " << scale;
  }
  return ::testing::AssertionSuccess();
}

// `in` with zero rows and columns added around it.
cv::Mat zero_padded(const cv::Mat& in, int top, int left, int bottom, int right) {
  const int shape[] = {in.size[0], in.size[1], in.size[2] + top + bottom,
                       in.size[3] + left + right};
  cv::Mat out(4, shape, CV_32F, cv::Scalar(0));
  const cv::Range inner[] = {cv::Range::all(), cv::Range::all(), cv::Range(top, top + in.size[2]),
                             cv::Range(left, left + in.size[3])};
  in.copyTo(out(inner));
  return out;
}

// oneDNN's network, and OpenCV's outputs for the inputs it was compared on.
struct Compared {
  Net net;
  std::vector<cv::Mat> want;
};

// Each test builds OpenCV's network first, then oneDNN's, and leaves OpenCV's in place.
class OnednnConvolution : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left out at compile time for other OpenCV or oneDNN versions (layer_versions.hpp).
    if (!zennick_ocr::use_onednn_convolution())
      GTEST_SKIP() << "layer override not built for these libraries";
    zennick_ocr::use_opencv_convolution();
  }
  void TearDown() override { zennick_ocr::use_opencv_convolution(); }

  // Runs both networks on `inputs` in turn and compares their outputs.
  Compared compare(const Network& n, const std::vector<cv::Mat>& inputs) {
    zennick_ocr::use_opencv_convolution();
    // OpenCV's own convolution takes no uneven padding (its importer puts a padding layer in
    // front), so its network gets the padding in its input instead.
    Network unpadded = n;
    const std::vector<int> pad = n.conv.pad;
    if (pad.size() == 4) unpadded.conv.pad = {0}, unpadded.conv.pad_per_side = false;
    Compared result{build(unpadded), {}};
    for (const cv::Mat& in : inputs) {
      result.want.push_back(
          run(result.net, pad.size() == 4 ? zero_padded(in, pad[0], pad[1], pad[2], pad[3]) : in));
    }
    EXPECT_TRUE(is_opencv_convolution(result.net));

    zennick_ocr::use_onednn_convolution();
    result.net = build(n);
    for (size_t i = 0; i < inputs.size(); ++i) {
      EXPECT_TRUE(close(run(result.net, inputs[i]), result.want[i])) << "input " << i;
    }
    return result;
  }
};

struct Case {
  const char* name;
  std::vector<int> input;  // N, C, H, W
  Network network;
  bool onednn = true;  // computed by oneDNN rather than handed back to OpenCV
  int fused = -1;      // how many of the layers after the convolution it takes over; -1: all
};

TEST_F(OnednnConvolution, MatchesOpenCVAcrossShapesAndFusedLayers) {
  const After bn{"BatchNorm"}, affine{"Power", 1.5f, -0.25f}, hardswish{"HardSwish"},
      post_affine{"Power", 0.5f, 0.125f};
  const std::vector<Case> cases = {
      {"3x3 with bias", {1, 4, 9, 11}, {Conv{}}},
      {"no bias", {1, 4, 9, 11}, {Conv{.bias = false}}},
      {"1x1", {1, 16, 6, 5}, {Conv{.inputs = 16, .outputs = 24, .kernel = {1}, .pad = {0}}}},
      {"batch of two", {2, 4, 7, 6}, {Conv{}}},
      {"depthwise stride 2",
       {1, 24, 11, 10},
       {Conv{.inputs = 24, .outputs = 24, .stride = {2}, .group = 24}}},
      {"two groups", {1, 8, 7, 9}, {Conv{.inputs = 8, .outputs = 12, .group = 2}}},
      {"asymmetric padding", {1, 4, 8, 9}, {Conv{.pad = {0, 1, 2, 0}}}},
      {"padding per side", {1, 4, 8, 9}, {Conv{.pad = {2, 0, 1, 1}, .pad_per_side = true}}},
      {"height and width apart",
       {1, 4, 10, 12},
       {Conv{.kernel = {3, 1}, .stride = {2, 1}, .pad = {1, 0}}}},
      {"dilation 2", {1, 4, 12, 12}, {Conv{.dilation = {2}, .pad = {2}}}},
      {"5x5", {1, 4, 12, 10}, {Conv{.kernel = {5}, .pad = {2}}}},
      {"3 to 5 channels", {1, 3, 8, 8}, {Conv{.inputs = 3, .outputs = 5}}},
      {"12 to 20 channels stride 2",
       {1, 12, 9, 9},
       {Conv{.inputs = 12, .outputs = 20, .stride = {2}}}},
      {"batch norm", {1, 4, 8, 8}, {Conv{}, {bn}}},
      {"batch norm without conv bias", {1, 3, 8, 8}, {Conv{.inputs = 3, .bias = false}, {bn}}},
      {"affine", {1, 4, 8, 8}, {Conv{}, {affine}}},
      {"ReLU", {1, 4, 8, 8}, {Conv{}, {{"ReLU"}}}},
      {"leaky ReLU", {1, 4, 8, 8}, {Conv{}, {{"ReLU", 0.1f}}}},
      {"ReLU6", {1, 4, 8, 8}, {Conv{}, {{"ReLU6", 0.f, 6.f}}}},
      {"clip", {1, 4, 8, 8}, {Conv{}, {{"ReLU6", -0.5f, 0.75f}}}},
      {"hard-swish", {1, 4, 8, 8}, {Conv{}, {hardswish}}},
      {"sigmoid", {1, 4, 8, 8}, {Conv{}, {{"Sigmoid"}}}},
      {"batch norm then ReLU", {1, 4, 8, 8}, {Conv{}, {bn, {"ReLU"}}}},
      {"depthwise, batch norm, hard-swish",
       {1, 20, 9, 9},
       {Conv{.inputs = 20, .outputs = 20, .stride = {2}, .group = 20}, {bn, hardswish}}},
      // Linear steps after a nonlinearity: oneDNN 2.6 got two of them in a row wrong as eltwise
      // post-ops, so they are a product and a sum with one value.
      {"affine, hard-swish, affine", {1, 4, 8, 8}, {Conv{}, {affine, hardswish, post_affine}}},
      {"hard-swish, scale, then shift",
       {1, 4, 8, 8},
       {Conv{}, {hardswish, {"Power", 0.5f, 0.f}, {"Power", 1.f, 0.25f}}}},
      {"hard-swish, scale only", {1, 4, 8, 8}, {Conv{}, {hardswish, {"Power", 0.5f, 0.f}}}},
      {"ReLU, shift only", {1, 4, 8, 8}, {Conv{}, {{"ReLU"}, {"Power", 1.f, 0.25f}}}},
      {"1x1 over many channels, hard-swish, affine",
       {1, 32, 6, 40},
       {Conv{.inputs = 32, .outputs = 48, .kernel = {1}, .pad = {0}},
        {bn, hardswish, {"Power", 0.5f, 0.f}, {"Power", 1.f, 0.25f}}}},
      {"depthwise over many channels, hard-swish, affine",
       {1, 48, 6, 40},
       {Conv{.inputs = 48, .outputs = 48, .group = 48}, {bn, hardswish, post_affine}}},
      {"a power other than 1 stays apart",
       {1, 4, 8, 8},
       {Conv{}, {hardswish, {"Power", 1.f, 0.5f, 2.f}}},
       true,
       1},
      {"named padding", {1, 4, 9, 8}, {Conv{.pad_mode = "SAME"}, {bn, {"ReLU"}}}, false},
      {"named padding, stride 2", {1, 4, 9, 8}, {Conv{.stride = {2}, .pad_mode = "VALID"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv::RNG rng(7);
    Net net = compare(c.network, {random_blob(rng, c.input)}).net;
    EXPECT_EQ(is_opencv_convolution(net), !c.onednn);
    if (!c.onednn) continue;
    const int count = static_cast<int>(c.network.after.size());
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(fused(net, kConvId + 1 + i), c.fused < 0 || i < c.fused) << "layer " << i;
    }
  }
}

TEST_F(OnednnConvolution, RebuildsForEachInputShapeAndRepeatsResults) {
  const Network network{Conv{.inputs = 6, .outputs = 10}, {{"BatchNorm"}, {"HardSwish"}}};
  cv::RNG rng(11);
  const cv::Mat small = random_blob(rng, {1, 6, 8, 8}), large = random_blob(rng, {1, 6, 13, 7});
  const cv::Mat other_small = random_blob(rng, {1, 6, 8, 8});
  auto [net, want] = compare(network, {small, large, small, other_small});
  EXPECT_TRUE(fused(net, kConvId + 1));
  EXPECT_TRUE(fused(net, kConvId + 2));
  // The same input gives exactly the same output, whatever ran in between.
  const cv::Mat first = run(net, small);
  run(net, other_small);
  EXPECT_EQ(cv::norm(run(net, small), first, cv::NORM_INF), 0);

  // OpenCV sets the whole network up again when the input shape changes; called on its own,
  // with the layers after it already taken over, the layer must notice the change itself.
  cv::Ptr<cv::dnn::Layer> conv = net.getLayer(kConvId);
  for (size_t i : {1, 0, 1}) {
    SCOPED_TRACE(i);
    std::vector<cv::Mat> in{i == 1 ? large : small},
        out{cv::Mat(want[i].dims, want[i].size.p, CV_32F)}, internals;
    conv->forward(in, out, internals);
    EXPECT_TRUE(close(out[0], want[i]));
  }
}

TEST_F(OnednnConvolution, KeepsTheConvolutionOutputWhenItIsAskedFor) {
  // Asking for the convolution's own output as well makes OpenCV undo the fusion; asking for
  // the final output alone again redoes it. Neither may fold the layers in twice.
  const Network network{Conv{}, {{"BatchNorm"}, {"Power", 2.f, 0.5f}, {"ReLU", 0.2f}}};
  cv::RNG rng(5);
  const cv::Mat input = random_blob(rng, {1, 4, 7, 7});
  zennick_ocr::use_opencv_convolution();
  Net reference = build(network);
  reference.setInput(input);
  std::vector<cv::Mat> want;
  reference.forward(want, std::vector<cv::String>{"conv", "after2"});

  zennick_ocr::use_onednn_convolution();
  Net net = build(network);
  EXPECT_TRUE(close(run(net, input), want[1]));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    net.setInput(input);
    std::vector<cv::Mat> got;
    net.forward(got, std::vector<cv::String>{"conv", "after2"});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(close(got[0], want[0]));
    EXPECT_TRUE(close(got[1], want[1]));
    EXPECT_TRUE(close(run(net, input), want[1]));
    for (int id = kConvId + 1; id <= kConvId + 3; ++id) EXPECT_TRUE(fused(net, id)) << id;
  }
}

// A stack of convolutions of different sizes with a residual sum, as in the recogniser's
// networks: each layer's blocked copies share buffers with the others.
Net residual_stack() {
  cv::RNG rng(99);
  Net net;
  int last = 0;
  const auto add = [&](LayerParams p, const std::string& name, std::vector<int> from) {
    p.name = name;
    const int id = net.addLayer(p.name, p.type, p);
    for (size_t i = 0; i < from.size(); ++i) net.connect(from[i], 0, id, static_cast<int>(i));
    return last = id;
  };
  const auto conv = [&](const Conv& c, const std::string& name) {
    return add(convolution(c, rng), name, {last});
  };
  const auto after = [&](const After& f, int channels, const std::string& name) {
    return add(following(f, channels, rng), name, {last});
  };
  conv(Conv{.inputs = 3, .outputs = 8}, "stem");
  after({"BatchNorm"}, 8, "stem_bn");
  const int stem = after({"ReLU"}, 8, "stem_relu");
  conv(Conv{.inputs = 8, .outputs = 8, .group = 8}, "depthwise");
  after({"HardSwish"}, 8, "depthwise_hardswish");
  LayerParams sum;
  sum.type = "Eltwise";
  sum.set("operation", "sum");
  add(sum, "residual", {stem, last});
  conv(Conv{.inputs = 8, .outputs = 40, .kernel = {1}, .pad = {0}}, "expand");
  after({"Sigmoid"}, 40, "expand_sigmoid");
  conv(Conv{.inputs = 40, .outputs = 6, .stride = {2}}, "reduce");
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

TEST_F(OnednnConvolution, StackWithResidualSumMatchesOpenCV) {
  cv::RNG rng(3);
  const std::vector<cv::Mat> inputs = {random_blob(rng, {1, 3, 12, 16}),
                                       random_blob(rng, {1, 3, 20, 9})};
  // OpenCV makes a network's layers when it first runs it, so the reference runs first.
  Net reference = residual_stack();
  std::vector<cv::Mat> want;
  for (const cv::Mat& in : inputs) want.push_back(run(reference, in));
  EXPECT_TRUE(is_opencv_convolution(reference));

  zennick_ocr::use_onednn_convolution();
  Net net = residual_stack();
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(close(run(net, inputs[i]), want[i])) << "input " << i;
  }
  EXPECT_FALSE(is_opencv_convolution(net));
  for (const char* name : {"stem_bn", "stem_relu", "depthwise_hardswish", "expand_sigmoid"}) {
    EXPECT_TRUE(fused(net, net.getLayerId(name))) << name;
  }
}

// Two or three convolutions marked, as the model preparation marks them, to pass their output
// on in the kernels' blocked layout: "a" (3 to 8 channels) then a layer then "b" (8 to 40,
// 1x1) then "c" (40 to 6, stride 2).
struct HandOverCase {
  const char* name;
  After between;          // the layer between "a" and "b", which "a" is marked to take over
  bool reader_is_opencv;  // "b" has a padding mode only OpenCV's convolution takes
  bool branch_between;    // another branch's convolution runs after "a" and before "b"
  int hand_overs;         // per pass
};

Net hand_over_net(const HandOverCase& c) {
  cv::RNG rng(31);
  Net net;
  const auto add = [&](LayerParams p, const std::string& name, std::vector<int> from) {
    p.name = name;
    const int id = net.addLayer(p.name, p.type, p);
    for (size_t i = 0; i < from.size(); ++i) net.connect(from[i], 0, id, static_cast<int>(i));
    return id;
  };
  LayerParams a = convolution(Conv{.inputs = 3, .outputs = 8}, rng);
  a.set("blocked_output_key", "a to b");
  a.set("blocked_output_after", "between");
  const int between = add(following(c.between, 8, rng), "between", {add(a, "a", {0})});
  const int other = c.branch_between
                        ? add(convolution(Conv{.inputs = 3, .outputs = 6, .stride = {2}}, rng),
                              "other branch", {0})
                        : -1;
  Conv b_geometry{.inputs = 8, .outputs = 40, .kernel = {1}, .pad = {0}};
  if (c.reader_is_opencv) b_geometry.pad_mode = "SAME";
  LayerParams b = convolution(b_geometry, rng);
  b.set("blocked_input_key", "a to b");
  b.set("blocked_output_key", "b to c");
  b.set("blocked_output_after", "b");
  LayerParams c_params = convolution(Conv{.inputs = 40, .outputs = 6, .stride = {2}}, rng);
  c_params.set("blocked_input_key", "b to c");
  const int last = add(c_params, "c", {add(b, "b", {between})});
  if (other >= 0) {
    LayerParams sum;
    sum.type = "Eltwise";
    sum.set("operation", "sum");
    add(sum, "sum", {last, other});
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

TEST_F(OnednnConvolution, MarkedPairsPassBlockedOutputsOnlyWhenNothingElseReadsThem) {
  const std::vector<HandOverCase> cases = {
      {"ReLU taken over: both pairs", {"ReLU"}, false, false, 2},
      {"batch norm taken over: both pairs", {"BatchNorm"}, false, false, 2},
      // OpenCV runs the layer in between itself, so it must see the plain output.
      {"layer in between not taken over", {"Power", 1.f, 0.5f, 2.f}, false, false, 1},
      // The reader does not know the blocked layout, nor does the one after it take it.
      {"reader is OpenCV's", {"ReLU"}, true, false, 0},
      // The other branch's convolution writes the plain output out before using the buffers.
      {"another convolution runs between", {"ReLU"}, false, true, 1},
  };
  cv::RNG rng(13);
  const std::vector<cv::Mat> inputs = {random_blob(rng, {1, 3, 12, 16}),
                                       random_blob(rng, {1, 3, 9, 21}),
                                       random_blob(rng, {1, 3, 12, 16})};
  for (const HandOverCase& c : cases) {
    SCOPED_TRACE(c.name);
    zennick_ocr::use_opencv_convolution();
    Net reference = hand_over_net(c);
    std::vector<cv::Mat> want;
    for (const cv::Mat& in : inputs) want.push_back(run(reference, in));

    zennick_ocr::use_onednn_convolution();
    zennick_ocr::ConvolutionContext context;
    Net net = hand_over_net(c);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const long long before = context.hand_overs();
      {
        zennick_ocr::ConvolutionContext::Bind bind(context);
        EXPECT_TRUE(close(run(net, inputs[i]), want[i])) << "input " << i;
      }
      EXPECT_EQ(context.hand_overs() - before, c.hand_overs) << "input " << i;
    }
  }
}

// The hand-over is a property of one network's context: a context that forbids it, or none at
// all, keeps every output in OpenCV's layout, and two networks bound to two contexts and run in
// turn never take each other's blocked outputs.
TEST_F(OnednnConvolution, HandOversStayWithinTheContextTheNetworkWasMadeIn) {
  const HandOverCase both{"ReLU taken over: both pairs", {"ReLU"}, false, false, 2};
  cv::RNG rng(17);
  const cv::Mat input = random_blob(rng, {1, 3, 12, 16});
  zennick_ocr::use_opencv_convolution();
  Net reference = hand_over_net(both);
  const cv::Mat want = run(reference, input);
  zennick_ocr::use_onednn_convolution();

  zennick_ocr::ConvolutionContext forbidding(false);
  Net unmarked = hand_over_net(both);
  {
    zennick_ocr::ConvolutionContext::Bind bind(forbidding);
    EXPECT_TRUE(close(run(unmarked, input), want));
  }
  EXPECT_EQ(forbidding.hand_overs(), 0);

  Net outside = hand_over_net(both);
  EXPECT_TRUE(close(run(outside, input), want));

  zennick_ocr::ConvolutionContext first, second;
  Net one = hand_over_net(both), two = hand_over_net(both);
  for (int pass = 0; pass < 2; ++pass) {
    {
      zennick_ocr::ConvolutionContext::Bind bind(first);
      EXPECT_TRUE(close(run(one, input), want)) << "pass " << pass;
    }
    {
      zennick_ocr::ConvolutionContext::Bind bind(second);
      EXPECT_TRUE(close(run(two, input), want)) << "pass " << pass;
    }
  }
  EXPECT_EQ(first.hand_overs(), 4);
  EXPECT_EQ(second.hand_overs(), 4);
}

}  // namespace
