// How seal ink is taken out of a page before text detection, under different light.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "rectify.hpp"

namespace {

using zennick_ocr::drop_red_ink;

// BGR colours.
cv::Vec3b tinted(cv::Vec3b paper, double b, double g, double r) {
  return cv::Vec3b(cv::saturate_cast<uchar>(paper[0] * b), cv::saturate_cast<uchar>(paper[1] * g),
                   cv::saturate_cast<uchar>(paper[2] * r));
}

int darkest(cv::Vec3b c) {
  return std::min({int(c[0]), int(c[1]), int(c[2])});
}

struct InkCase {
  std::string name;
  cv::Vec3b paper;
  cv::Vec3b ink;
  bool taken_out;
};

TEST(SealInk, RedInkFadesIntoThePaperWhateverTheLightAndOtherInkStays) {
  const cv::Vec3b white(245, 245, 245), dim(110, 110, 110), warm(150, 185, 230),
      cool(230, 205, 180);
  // Ink colours as shares of the paper's light: the same inks under each light.
  const auto seal = [](cv::Vec3b p) { return tinted(p, 0.55, 0.5, 1.0); };
  const auto faint_seal = [](cv::Vec3b p) { return tinted(p, 0.82, 0.8, 1.0); };
  const auto black = [](cv::Vec3b p) { return tinted(p, 0.15, 0.15, 0.16); };
  const auto blue = [](cv::Vec3b p) { return tinted(p, 0.7, 0.35, 0.25); };
  const std::vector<InkCase> cases = {
      {"seal on white paper", white, seal(white), true},
      {"faint seal on white paper", white, faint_seal(white), true},
      {"faint seal in a shadow", dim, faint_seal(dim), true},
      {"faint seal under cool light", cool, faint_seal(cool), true},
      {"seal under warm light", warm, seal(warm), true},
      {"black print under warm light", warm, black(warm), false},
      {"black print in a shadow", dim, black(dim), false},
      {"blue print", white, blue(white), false},
      {"warm-lit paper itself", warm, warm, false},
  };
  for (const InkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A page of paper with a 3-pixel stroke of ink across its middle.
    cv::Mat page(96, 160, CV_8UC3, cv::Scalar(c.paper[0], c.paper[1], c.paper[2]));
    cv::line(page, {10, 48}, {150, 48}, cv::Scalar(c.ink[0], c.ink[1], c.ink[2]), 3);
    const cv::Mat out = drop_red_ink(page, 25, true);
    const cv::Vec3b stroke = out.at<cv::Vec3b>(48, 80), paper = out.at<cv::Vec3b>(10, 80);
    // Paper away from any ink keeps its colour.
    EXPECT_LE(cv::norm(cv::Vec3i(paper) - cv::Vec3i(c.paper)), 3.0);
    if (c.taken_out) {
      EXPECT_GE(darkest(stroke), darkest(c.paper) - 12) << "stroke " << cv::Vec3i(stroke);
    } else {
      EXPECT_EQ(stroke, c.ink);
    }
  }
}

}  // namespace
