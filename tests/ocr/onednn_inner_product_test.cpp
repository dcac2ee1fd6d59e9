// The recogniser's oneDNN fully connected layer against OpenCV's own, on small networks built
// in code.
#include "onednn_inner_product.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <string>
#include <vector>

namespace {

using cv::dnn::LayerParams;
using cv::dnn::Net;

struct Case {
  const char* name;
  std::vector<int> input;
  int axis;
  int outputs;
  bool bias;
  bool weights_as_input = false;  // a product of two inputs: stays OpenCV's layer
};

cv::Mat random(cv::RNG& rng, const std::vector<int>& shape) {
  cv::Mat m(shape, CV_32F);
  rng.fill(m, cv::RNG::UNIFORM, -1.f, 1.f);
  return m;
}

// The weights come from a fixed seed, so two networks built from one case hold the same ones.
Net build(const Case& c, int depth) {
  cv::RNG rng(11);
  LayerParams p;
  p.set("axis", c.axis);
  p.set("num_output", c.outputs);
  p.set("bias_term", c.bias);
  Net net;
  if (c.weights_as_input) {
    net.setInputsNames({"in", "weights"});
    const int id = net.addLayer("fc", "InnerProduct", p);
    net.connect(0, 0, id, 0);
    net.connect(0, 1, id, 1);
  } else {
    net.setInputsNames({"in"});
    p.blobs.push_back(random(rng, {c.outputs, depth}));
    if (c.bias) p.blobs.push_back(random(rng, {1, c.outputs}));
    net.addLayerToPrev("fc", "InnerProduct", p);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

class OnednnInnerProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left out at compile time for other OpenCV or oneDNN versions (layer_versions.hpp).
    if (!zennick_ocr::use_onednn_inner_product())
      GTEST_SKIP() << "layer override not built for these libraries";
    zennick_ocr::use_opencv_inner_product();
  }
  void TearDown() override { zennick_ocr::use_opencv_inner_product(); }
};

TEST_F(OnednnInnerProduct, MatchesOpenCVAcrossShapes) {
  const Case cases[] = {
      {"rows of a matrix", {5, 7}, 1, 9, true},
      {"steps of a sequence, as the recogniser's output", {1, 40, 24}, 2, 300, true},
      {"no bias", {1, 40, 24}, 2, 17, false},
      {"flattened feature maps", {2, 3, 4, 5}, 1, 6, true},
      {"axis counted from the end", {1, 6, 10}, -1, 8, true},
      {"weights as a second input", {1, 4, 6}, 2, 4, false, true},
  };
  cv::RNG rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int axis = c.axis < 0 ? c.axis + static_cast<int>(c.input.size()) : c.axis;
    int depth = 1;
    for (size_t d = static_cast<size_t>(axis); d < c.input.size(); ++d) depth *= c.input[d];
    // Two inputs of the network's shape in turn, then the first again: a kernel made for one
    // row count must not serve another.
    std::vector<int> other = c.input;
    other[0] += 1;
    std::vector<std::vector<cv::Mat>> passes = {{random(rng, c.input)}, {random(rng, other)}};
    passes.push_back(passes[0]);
    if (c.weights_as_input) {
      for (auto& inputs : passes)
        inputs.push_back(random(rng, {inputs[0].size[0], depth, c.outputs}));
    }
    const auto run = [&](Net& net, const std::vector<cv::Mat>& inputs) {
      net.setInput(inputs[0], "in");
      if (inputs.size() > 1) net.setInput(inputs[1], "weights");
      return net.forward().clone();
    };
    zennick_ocr::use_opencv_inner_product();
    Net reference = build(c, depth);
    zennick_ocr::use_onednn_inner_product();
    Net net = build(c, depth);
    for (size_t i = 0; i < passes.size(); ++i) {
      const cv::Mat want = run(reference, passes[i]), got = run(net, passes[i]);
      ASSERT_EQ(got.dims, want.dims) << "pass " << i;
      ASSERT_TRUE(std::equal(got.size.p, got.size.p + got.dims, want.size.p)) << "pass " << i;
      EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1e-5 * cv::norm(want, cv::NORM_INF))
          << "pass " << i;
    }
  }
}

}  // namespace
