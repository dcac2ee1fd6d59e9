/*
 * Makes test photos whose geometry is known exactly, so that detected corners can be compared with
 * the truth. Projection yields the corners as fractions of the frame; the flat drawing is then
 * warped onto them over a grainy background, shaded and encoded. Corners are turned into pixels
 * only at the warp, and they travel with the JPEG in the result. The remaining helpers decode an
 * image and average a region of it.
 */
#include "document_photo.hpp"

#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace scan_tests {

ImageCorners projected(double distance, double tilt_x, double tilt_y, double turn,
                       cv::Point2d shift, cv::Size size) {
  const double rad = CV_PI / 180;
  const cv::Matx33d rx(1, 0, 0, 0, std::cos(tilt_x * rad), -std::sin(tilt_x * rad), 0,
                       std::sin(tilt_x * rad), std::cos(tilt_x * rad));
  const cv::Matx33d ry(std::cos(tilt_y * rad), 0, std::sin(tilt_y * rad), 0, 1, 0,
                       -std::sin(tilt_y * rad), 0, std::cos(tilt_y * rad));
  const cv::Matx33d rz(std::cos(turn * rad), -std::sin(turn * rad), 0, std::sin(turn * rad),
                       std::cos(turn * rad), 0, 0, 0, 1);
  // Applied right to left: the card turns in its own plane first and is tilted afterwards.
  const cv::Matx33d r = rx * ry * rz;
  // The card's width is the unit of length. Untilted at distance 1.5 it spans 1 / 1.5, about 0.67,
  // of the frame's width.
  const double w = 1.0, h = 54.0 / 85.6, f = size.width;
  // Clockwise from the top-left, the same order as the source corners in photograph; a different
  // order would twist the warp.
  const cv::Vec3d card[4] = {
      {-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
  ImageCorners out;
  for (size_t i = 0; i < 4; ++i) {
    const cv::Vec3d p = r * card[i] + cv::Vec3d(0, 0, distance);
    out[i] = {(size.width / 2.0 + f * p[0] / p[2]) / size.width + shift.x,
              (size.height / 2.0 + f * p[1] / p[2]) / size.height + shift.y};
  }
  return out;
}

cv::Mat flat_document(int width) {
  const int height = static_cast<int>(width * 54.0 / 85.6);
  cv::Mat card(height, width, CV_8UC3, cv::Scalar(236, 240, 242));
  const double u = width / 100.0;
  cv::rectangle(card, cv::Rect2d(6 * u, 6 * u, 22 * u, 14 * u), cv::Scalar(40, 40, 60), cv::FILLED);
  // The fixed seed draws the same strokes on every call.
  cv::RNG rng(7);
  for (int row = 0; row < 5; ++row) {
    double x = 32 * u;
    const double y = (8 + row * 9) * u;
    // A stroke starts before 90 u and is at most 5 u long, so it ends by 95 u, inside the card.
    while (x < 90 * u) {
      const double w = rng.uniform(2.0, 5.0) * u;
      cv::rectangle(card, cv::Rect2d(x, y, w, 3 * u), cv::Scalar(70, 70, 70), cv::FILLED);
      x += w + 1.2 * u;
    }
  }
  return card;
}

DocumentPhoto photograph(const ImageCorners& corners, cv::Size size) {
  // A brown, grainy table.
  cv::Mat photo(size, CV_8UC3);
  cv::randu(photo, cv::Scalar(60, 85, 110), cv::Scalar(80, 105, 135));
  cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0);
  const cv::Mat card = flat_document(1200);
  const cv::Point2f from[4] = {
      {0, 0}, {float(card.cols), 0}, {float(card.cols), float(card.rows)}, {0, float(card.rows)}};
  cv::Point2f to[4];
  for (size_t i = 0; i < 4; ++i) {
    to[i] = {static_cast<float>(corners[i].x * size.width),
             static_cast<float>(corners[i].y * size.height)};
  }
  const cv::Mat h = cv::getPerspectiveTransform(from, to);
  cv::Mat warped, mask;
  cv::warpPerspective(card, warped, h, size, cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(card.size(), CV_8UC1, cv::Scalar(255)), mask, h, size,
                      cv::INTER_LINEAR);
  // Outside the card the warped image is black; the mask, warped the same way, keeps that from
  // covering the table.
  warped.copyTo(photo, mask > 127);
  // Light falling from the top-left.
  cv::Mat light(size, CV_32FC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      // Full light at the top-left corner, falling to about 0.75 at the bottom-right.
      const double f = 1.0 - 0.25 * (double(x) / size.width + double(y) / size.height) / 2;
      const auto g = static_cast<float>(f);
      light.at<cv::Vec3f>(y, x) = cv::Vec3f(g, g, g);
    }
  }
  cv::Mat lit;
  photo.convertTo(lit, CV_32FC3);
  cv::multiply(lit, light, lit);
  lit.convertTo(photo, CV_8UC3);
  DocumentPhoto out;
  cv::imencode(".jpg", photo, out.jpeg, {cv::IMWRITE_JPEG_QUALITY, 90});
  out.corners = corners;
  out.size = size;
  return out;
}

cv::Mat decode(const std::vector<uint8_t>& bytes) {
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

double brightness(const cv::Mat& bgr, double x0, double y0, double x1, double y1) {
  // The second point is exclusive, so a fraction of 1.0 reaches the last column or row without
  // overrunning.
  const cv::Rect r(cv::Point(static_cast<int>(x0 * bgr.cols), static_cast<int>(y0 * bgr.rows)),
                   cv::Point(static_cast<int>(x1 * bgr.cols), static_cast<int>(y1 * bgr.rows)));
  const cv::Scalar m = cv::mean(bgr(r));
  return (m[0] + m[1] + m[2]) / 3;
}

}  // namespace scan_tests
