// The recogniser's direct element-wise layer against OpenCV's own, on small networks built in
// code: the cases it computes itself and the ones it hands back.
#include "direct_eltwise.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

namespace {

using cv::dnn::LayerParams;
using cv::dnn::Net;

struct Case {
  const char* name;
  std::string operation;
  std::vector<std::vector<int>> inputs;  // shapes, one per input
  std::vector<float> coefficients;       // none: a plain sum
  std::vector<const char*> after = {};   // layer types after the element-wise one
};

Net build(const Case& c) {
  Net net;
  std::vector<cv::String> names;
  for (size_t i = 0; i < c.inputs.size(); ++i) names.push_back("in" + std::to_string(i));
  net.setInputsNames(names);
  LayerParams p;
  p.set("operation", c.operation);
  if (!c.coefficients.empty()) {
    p.set("coeff", cv::dnn::DictValue::arrayReal(c.coefficients.data(),
                                                 static_cast<int>(c.coefficients.size())));
  }
  const int id = net.addLayer("eltwise", "Eltwise", p);
  for (size_t i = 0; i < c.inputs.size(); ++i)
    net.connect(0, static_cast<int>(i), id, static_cast<int>(i));
  for (size_t i = 0; i < c.after.size(); ++i) {
    LayerParams a;
    net.addLayerToPrev("after" + std::to_string(i), c.after[i], a);
  }
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  return net;
}

cv::Mat run(Net& net, const std::vector<cv::Mat>& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) net.setInput(inputs[i], "in" + std::to_string(i));
  return net.forward().clone();
}

class DirectEltwise : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left out at compile time for other OpenCV or oneDNN versions (layer_versions.hpp).
    if (!zennick_ocr::use_direct_eltwise())
      GTEST_SKIP() << "layer override not built for these libraries";
    zennick_ocr::use_opencv_eltwise();
  }
  void TearDown() override { zennick_ocr::use_opencv_eltwise(); }
};

TEST_F(DirectEltwise, MatchesOpenCVForEveryShapeAndOperation) {
  const Case cases[] = {
      {"per-channel product", "prod", {{2, 3, 4, 5}, {2, 3, 1, 1}}, {}},
      {"per-channel vector first", "prod", {{1, 3, 1, 1}, {1, 3, 4, 5}}, {}},
      {"product of equal shapes", "prod", {{1, 4, 6, 7}, {1, 4, 6, 7}}, {}},
      {"sum of equal shapes, three axes", "sum", {{1, 80, 12}, {1, 80, 12}}, {}},
      {"per-channel sum", "sum", {{1, 3, 4, 5}, {1, 3, 1, 1}}, {}},
      {"product then ReLU", "prod", {{1, 6, 5, 5}, {1, 6, 1, 1}}, {}, {"ReLU"}},
      {"sum then ReLU", "sum", {{1, 2, 3, 9}, {1, 2, 3, 9}}, {}, {"ReLU"}},
      {"sum then sigmoid", "sum", {{1, 5, 2, 2}, {1, 5, 2, 2}}, {}, {"Sigmoid"}},
      // One activation is taken over, the second runs as its own layer.
      {"product then ReLU then sigmoid",
       "prod",
       {{1, 4, 3, 3}, {1, 4, 1, 1}},
       {},
       {"ReLU", "Sigmoid"}},
      // Handed back to OpenCV's layer.
      {"maximum", "max", {{1, 3, 4, 5}, {1, 3, 4, 5}}, {}},
      {"weighted sum", "sum", {{1, 3, 4, 5}, {1, 3, 4, 5}}, {0.5f, -2.f}},
      {"three inputs", "sum", {{1, 3, 4, 5}, {1, 3, 4, 5}, {1, 3, 4, 5}}, {}},
      {"product of three", "prod", {{1, 2, 3, 3}, {1, 2, 3, 3}, {1, 2, 3, 3}}, {}, {"ReLU"}},
  };
  cv::RNG rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Mat> inputs;
    for (const auto& shape : c.inputs) {
      cv::Mat m(shape, CV_32F);
      rng.fill(m, cv::RNG::UNIFORM, -2.f, 2.f);
      inputs.push_back(m);
    }
    zennick_ocr::use_opencv_eltwise();
    Net reference = build(c);
    const cv::Mat want = run(reference, inputs);
    zennick_ocr::use_direct_eltwise();
    Net net = build(c);
    const cv::Mat got = run(net, inputs);
    ASSERT_EQ(got.dims, want.dims);
    ASSERT_TRUE(std::equal(got.size.p, got.size.p + got.dims, want.size.p));
    EXPECT_LE(cv::norm(got, want, cv::NORM_INF), 1e-6 * cv::norm(want, cv::NORM_INF));
    // A second pass with other values: nothing is carried over from the first.
    for (cv::Mat& m : inputs) rng.fill(m, cv::RNG::UNIFORM, -1.f, 1.f);
    EXPECT_LE(cv::norm(run(net, inputs), run(reference, inputs), cv::NORM_INF), 1e-6);
  }
}

}  // namespace
