/*
 * Turns the detector's regions and the recogniser's confidences into a handful of measures, then
 * into at most one reason for doubting the photo. Brightness comes from the whole view, text
 * height from every region, sharpness from up to five long ones. All measures are taken before the
 * rules are applied, so they are filled in for tuning whatever the verdict.
 */
#include "quality.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace zennick_ocr {
namespace {

// The shorter of each pair of opposite edges is taken, so a skewed box is not overrated: sides of
// 20 and 24 pixels count as 20.
double line_height(const Region& r) {
  const auto& c = r.corners;
  const double across = std::min(cv::norm(c[0] - c[3]), cv::norm(c[1] - c[2]));
  const double along = std::min(cv::norm(c[0] - c[1]), cv::norm(c[3] - c[2]));
  return std::min(across, along);  // standing lines are measured across as well
}

// Second-derivative energy of a line crop at a text height of 32, over its variance.
double sharpness_of(const cv::Mat& view, const Region& r) {
  cv::Mat line = crop_region(view, r);
  if (line.rows > 1.5 * line.cols) cv::rotate(line, line, cv::ROTATE_90_COUNTERCLOCKWISE);
  // -1 means not measurable; the caller drops such lines rather than counting them as blurred.
  if (line.rows < 4 || line.cols < 4) return -1;
  cv::Mat grey, scaled, lap;
  cv::cvtColor(line, grey, cv::COLOR_BGR2GRAY);
  // One common height makes lines comparable: a crop of 400 by 64 gives f = 0.5 and becomes 200 by
  // 32.
  const double f = 32.0 / line.rows;
  cv::resize(grey, scaled, cv::Size(std::max(4, static_cast<int>(line.cols * f)), 32), 0, 0,
             f < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  cv::Mat as_float;
  // The second derivative has negative values, which 8-bit pixels would cut off.
  scaled.convertTo(as_float, CV_32F);
  cv::Laplacian(as_float, lap, CV_32F);
  cv::Scalar mean, dev;
  cv::meanStdDev(as_float, mean, dev);
  const double variance = dev[0] * dev[0];
  if (variance < 1) return -1;  // no contrast: nothing to judge
  // Dividing by the variance cancels contrast: print at half the contrast has a quarter of both
  // energy and variance.
  return cv::mean(lap.mul(lap))[0] / variance;
}

}  // namespace

Quality assess_quality(const cv::Mat& view, const std::vector<Region>& regions,
                       const std::vector<float>& confidences, double frame_scale,
                       const QualityRules& rules) {
  Quality q;
  double sum = 0;
  for (float c : confidences) sum += c;
  q.mean_confidence = confidences.empty() ? 0 : sum / static_cast<double>(confidences.size());
  q.lowest_confidence =
      confidences.empty() ? 0 : *std::min_element(confidences.begin(), confidences.end());
  cv::Mat grey;
  cv::cvtColor(view, grey, cv::COLOR_BGR2GRAY);
  // The paper's light: the 90th percentile of brightness.
  int histogram[256] = {};
  for (int y = 0; y < grey.rows; y += 2) {
    const uchar* row = grey.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; x += 2) ++histogram[row[x]];
  }
  long long total = 0;
  for (int v : histogram) total += v;
  long long seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    // Nine tenths in whole numbers: with 1000 samples the loop stops at the first brightness where
    // 900 are as dark or darker.
    if (seen * 10 >= total * 9) {
      q.paper_light = v;
      break;
    }
  }
  std::vector<double> heights, sharpness;
  std::vector<const Region*> longest;
  for (const Region& r : regions) {
    heights.push_back(line_height(r));
    longest.push_back(&r);
  }
  std::sort(longest.begin(), longest.end(), [](const Region* a, const Region* b) {
    return cv::norm(a->corners[0] - a->corners[1]) > cv::norm(b->corners[0] - b->corners[1]);
  });
  longest.resize(std::min<size_t>(longest.size(), 5));
  for (const Region* r : longest) {
    const double s = sharpness_of(view, *r);
    if (s >= 0) sharpness.push_back(s);
  }
  if (!heights.empty()) {
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    // Back to the 1600-pixel scale of the rules: 10 view pixels at a frame_scale of 0.5 are 20.
    // For an even count the upper middle height is used.
    q.text_height = heights[heights.size() / 2] / std::max(frame_scale, 1e-6);
  }
  if (!sharpness.empty()) {
    std::nth_element(sharpness.begin(), sharpness.begin() + sharpness.size() / 2, sharpness.end());
    q.sharpness = sharpness[sharpness.size() / 2];
  }
  const auto fail = [&q](const char* reason) {
    q.ok = false;
    q.reason = reason;
  };
  // The first rule that matches gives the reason, so a dark photo without any text read is
  // "too_dark", not "no_document". Sharpness stays 0 when no line could be measured, hence the
  // checks for an empty list.
  if (q.paper_light < rules.min_paper_light)
    fail("too_dark");
  else if (confidences.empty())
    fail("no_document");
  else if (q.text_height < rules.min_text_height ||
           static_cast<int>(confidences.size()) < rules.min_pieces)
    fail("too_small");
  else if ((!sharpness.empty() && q.sharpness < rules.min_sharpness) ||
           q.mean_confidence < rules.min_mean_confidence ||
           (!sharpness.empty() && q.sharpness < rules.soft_sharpness &&
            q.lowest_confidence < rules.min_soft_confidence))
    fail("blurred");
  return q;
}

}  // namespace zennick_ocr
