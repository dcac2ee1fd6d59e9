#include "rectify.hpp"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace zennick_ocr {
namespace {

constexpr int kSearchSide = 640;  // documents are searched for on a copy this large
// A quadrilateral inside another and smaller than this share of it is a part of that paper (a
// photo box, a printed frame), not a paper of its own. A card lying on a larger sheet is more.
constexpr double kPartOfPaper = 0.1;

std::array<cv::Point2f, 4> clockwise_from_top_left(std::vector<cv::Point2f> p) {
  // Top-left has the smallest x + y, bottom-right the largest; top-right the smallest y - x.
  std::array<cv::Point2f, 4> c;
  auto by = [&](auto key) {
    return *std::min_element(p.begin(), p.end(), [&](auto a, auto b) { return key(a) < key(b); });
  };
  c[0] = by([](cv::Point2f q) { return q.x + q.y; });
  c[2] = by([](cv::Point2f q) { return -(q.x + q.y); });
  c[1] = by([](cv::Point2f q) { return q.y - q.x; });
  c[3] = by([](cv::Point2f q) { return q.x - q.y; });
  return c;
}

double edge(cv::Point2f a, cv::Point2f b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

cv::Point2f map_point(const cv::Matx33d& h, cv::Point2f p) {
  const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1.0);
  return {static_cast<float>(v[0] / v[2]), static_cast<float>(v[1] / v[2])};
}

std::vector<std::array<cv::Point2f, 4>> find_documents(const cv::Mat& bgr, double min_fraction,
                                                       size_t most) {
  const double scale =
      std::min(1.0, static_cast<double>(kSearchSide) / std::max(bgr.cols, bgr.rows));
  cv::Mat small, grey, edges;
  cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(grey, grey, cv::Size(5, 5), 0);
  // Edge thresholds from the image's own contrast: textured tables and pale cards differ a lot.
  std::vector<uchar> values(grey.begin<uchar>(), grey.end<uchar>());
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  const double med = values[values.size() / 2];
  cv::Canny(grey, edges, std::max(10.0, 0.4 * med), std::min(255.0, 1.0 * med));
  cv::dilate(edges, edges, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

  struct Found {
    std::vector<cv::Point> quad;
    double area;
  };
  std::vector<Found> found;
  const double frame = static_cast<double>(small.cols) * small.rows;
  for (const auto& contour : contours) {
    std::vector<cv::Point> hull;
    cv::convexHull(contour, hull);
    const double area = cv::contourArea(hull);
    if (area < min_fraction * frame || area > 0.98 * frame) continue;
    std::vector<cv::Point> quad;
    cv::approxPolyDP(hull, quad, 0.03 * cv::arcLength(hull, true), true);
    if (quad.size() != 4 || !cv::isContourConvex(quad)) continue;
    // Corners far inside the hull mean a shape that is no quadrilateral.
    if (cv::contourArea(quad) < 0.9 * area) continue;
    found.push_back({quad, area});
  }
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.area > b.area; });

  // The inside and outside edge of one sheet's outline are one region; a quadrilateral lying
  // inside a kept one and far smaller is a part of that paper (a photo box, a frame line).
  std::vector<std::array<cv::Point2f, 4>> out;
  std::vector<const Found*> kept;
  for (const Found& f : found) {
    const bool same_or_part = std::any_of(kept.begin(), kept.end(), [&](const Found* k) {
      std::vector<cv::Point2f> a(f.quad.begin(), f.quad.end()), b(k->quad.begin(), k->quad.end()),
          common;
      if (cv::intersectConvexConvex(a, b, common, true) < 0.8 * f.area) return false;
      return f.area > 0.8 * k->area || f.area < kPartOfPaper * k->area;
    });
    if (same_or_part) continue;
    kept.push_back(&f);
    std::vector<cv::Point2f> corners;
    for (const cv::Point& p : f.quad)
      corners.emplace_back(static_cast<float>(p.x / scale), static_cast<float>(p.y / scale));
    out.push_back(clockwise_from_top_left(corners));
    if (out.size() == most) break;
  }
  return out;
}

std::optional<std::array<cv::Point2f, 4>> find_document(const cv::Mat& bgr, double min_fraction) {
  const auto all = find_documents(bgr, min_fraction, 1);
  if (all.empty()) return std::nullopt;
  return all.front();
}

View rectify(const cv::Mat& bgr, const std::array<cv::Point2f, 4>& c) {
  const double w = std::max(edge(c[0], c[1]), edge(c[3], c[2]));
  const double h = std::max(edge(c[0], c[3]), edge(c[1], c[2]));
  const int cw = std::max(1, static_cast<int>(std::lround(w)));
  const int ch = std::max(1, static_cast<int>(std::lround(h)));
  const cv::Point2f target[4] = {{0, 0}, {float(cw), 0}, {float(cw), float(ch)}, {0, float(ch)}};
  const cv::Mat m = cv::getPerspectiveTransform(c.data(), target);
  View view;
  cv::warpPerspective(bgr, view.image, m, cv::Size(cw, ch), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  view.to_view = cv::Matx33d(m);
  return view;
}

View turn(const View& view, int quarter_turns) {
  static const cv::RotateFlags flags[] = {cv::ROTATE_90_CLOCKWISE, cv::ROTATE_180,
                                          cv::ROTATE_90_COUNTERCLOCKWISE};
  const int q = ((quarter_turns % 4) + 4) % 4;
  if (q == 0) return view;
  View out;
  cv::rotate(view.image, out.image, flags[q - 1]);
  const double w = view.image.cols, h = view.image.rows;
  cv::Matx33d r;
  if (q == 1)
    r = cv::Matx33d(0, -1, h, 1, 0, 0, 0, 0, 1);  // (x, y) -> (h - y, x)
  else if (q == 2)
    r = cv::Matx33d(-1, 0, w, 0, -1, h, 0, 0, 1);  // (x, y) -> (w - x, h - y)
  else
    r = cv::Matx33d(0, 1, 0, -1, 0, w, 0, 0, 1);  // (x, y) -> (y, w - x)
  out.to_view = r * view.to_view;
  return out;
}

cv::Mat even_light(const cv::Mat& bgr) {
  // The light estimate: a closing removes dark print, a wide blur keeps only the slow change.
  const int side = std::max(bgr.cols, bgr.rows);
  const int k = std::max(3, side / 40) | 1;
  cv::Mat background;
  cv::morphologyEx(bgr, background, cv::MORPH_CLOSE,
                   cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
  cv::GaussianBlur(background, background, cv::Size(0, 0), k);
  cv::Mat f, b, out;
  bgr.convertTo(f, CV_32FC3);
  background.convertTo(b, CV_32FC3, 1.0, 1.0);
  cv::divide(f, b, f, 235.0);
  f.convertTo(out, CV_8UC3);
  return out;
}

cv::Mat paper_colour(const cv::Mat& bgr) {
  // Estimated at a sixteenth of the size, where print and seal strokes are thinner than a
  // pixel's neighbourhood: the brightest neighbour is paper, a blur keeps the slow change.
  const double f = 1.0 / 16;
  cv::Mat small;
  cv::resize(bgr, small, cv::Size(), f, f, cv::INTER_AREA);
  if (small.empty()) return bgr.clone();
  cv::dilate(small, small, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
  cv::GaussianBlur(small, small, cv::Size(0, 0), 1.0);
  cv::Mat paper;
  cv::resize(small, paper, bgr.size(), 0, 0, cv::INTER_LINEAR);
  return paper;
}

cv::Mat drop_red_ink(const cv::Mat& bgr, int margin, bool against_paper) {
  cv::Mat out = bgr.clone();
  const cv::Mat paper = against_paper ? paper_colour(bgr) : cv::Mat();
  for (int y = 0; y < out.rows; ++y) {
    auto* p = out.ptr<cv::Vec3b>(y);
    const auto* w = against_paper ? paper.ptr<cv::Vec3b>(y) : nullptr;
    for (int x = 0; x < out.cols; ++x) {
      int b = p[x][0], g = p[x][1], r = p[x][2];
      if (w) {
        // Each channel as a share of the paper's: a warm or dim light tints paper and ink
        // alike, so the seal's redness is measured against the paper around it.
        b = std::min(255, b * 255 / std::max(1, int(w[x][0])));
        g = std::min(255, g * 255 / std::max(1, int(w[x][1])));
        r = std::min(255, r * 255 / std::max(1, int(w[x][2])));
      }
      const int redness = r - std::max(g, b);
      if (redness <= margin) continue;
      // Paler still in proportion to the redness, so a faint seal fades into the paper too.
      const int v = std::min(255, r + 2 * redness);
      if (w) {
        // The paper's own colour, so that no pale trace of the seal is left for the detector.
        for (int c = 0; c < 3; ++c) p[x][c] = static_cast<uchar>(w[x][c] * v / 255);
      } else {
        const auto grey = static_cast<uchar>(v);
        p[x] = cv::Vec3b(grey, grey, grey);
      }
    }
  }
  return out;
}

}  // namespace zennick_ocr
