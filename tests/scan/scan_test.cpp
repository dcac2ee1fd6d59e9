// The flat scan made by zennick-scan, run through images::make_scan as the application runs it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "document_photo.hpp"
#include "images/scan_maker.hpp"
#include "support/ctl_session.hpp"
#include "support/pictures.hpp"

namespace {

// A scan request for these corners and this turn, nothing covered.
images::ScanRequest taken_at(const ImageCorners& corners, int rotation) {
  images::ScanRequest request;
  request.corners = corners;
  request.rotation = rotation;
  return request;
}

using images::MadeScan;
using scan_tests::brightness;
using scan_tests::decode;
using scan_tests::photograph;

images::Scanner scanner() {
  return {testing_support::build_dir() / "zennick-scan", {}};
}

MadeScan scan_of(const std::vector<uint8_t>& bytes, images::ScanRequest request = {}) {
  auto made = images::make_scan(scanner(), bytes, request);
  if (!made) ADD_FAILURE() << made.error().text;
  return made ? std::move(made).value() : MadeScan{};
}

void expect_corners_near(const ImageCorners& got, const ImageCorners& want, double tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tolerance) << "corner " << i;
    EXPECT_NEAR(got[i].y, want[i].y, tolerance) << "corner " << i;
  }
}

// The generated card's dark block is at its top-left: an upright scan shows it there.
void expect_upright(const cv::Mat& scan) {
  ASSERT_FALSE(scan.empty());
  // Lying, as the card does; its proportions follow the edges seen (foreshortened).
  EXPECT_GT(scan.cols, scan.rows);
  EXPECT_LT(brightness(scan, 0.08, 0.12, 0.24, 0.28), 100);
  EXPECT_GT(brightness(scan, 0.76, 0.72, 0.92, 0.88), 150);
}

// Photos at different slants and distances: the corners found lie within 1% of the true
// ones (as fractions of the frame), and the scan is the card flat and upright.
TEST(Scan, FindsAndFlattensTheDocumentInPhotosWithPerspective) {
  const ImageCorners slants[] = {
      scan_tests::projected(1.5, 15, -20, 6),                // tilted both ways, turned a little
      scan_tests::projected(2.0, 0, 25, -4, {0.08, -0.05}),  // further away, off the centre
      scan_tests::projected(1.3, 35, 0, 0),                  // seen from below: a trapezium
  };
  for (const ImageCorners& truth : slants) {
    SCOPED_TRACE(truth[0].x);
    const auto photo = photograph(truth);
    const MadeScan scan = scan_of(photo.jpeg);
    EXPECT_EQ(scan.source, MadeScan::Source::Found);
    expect_corners_near(scan.corners, truth, 0.01);
    EXPECT_EQ(scan.rotation, 0);
    const cv::Mat image = decode(scan.scan.bytes);
    EXPECT_EQ(image.cols, scan.scan.width);
    EXPECT_EQ(image.rows, scan.scan.height);
    expect_upright(image);
    const cv::Mat thumb = decode(scan.thumbnail.bytes);
    EXPECT_EQ(std::max(thumb.cols, thumb.rows), images::kThumbnailSide);
  }
}

// Corners and turns the person sets are applied to the original each time: a scan between
// the whole frame is the whole photo, whatever scan came before it.
TEST(Scan, GivenCornersAndTurnsAreTakenFromTheOriginal) {
  const ImageCorners truth = scan_tests::projected(1.5, 15, -20, 6);
  const auto photo = photograph(truth);

  const MadeScan turned = scan_of(photo.jpeg, taken_at(truth, 90));
  EXPECT_EQ(turned.source, MadeScan::Source::Given);
  EXPECT_EQ(turned.rotation, 90);
  expect_corners_near(turned.corners, truth, 1e-6);
  cv::Mat image = decode(turned.scan.bytes);
  EXPECT_GT(image.rows, image.cols);
  // A quarter turn clockwise takes the card's top-left to the scan's top-right.
  EXPECT_LT(brightness(image, 0.72, 0.08, 0.88, 0.24), 100);
  cv::rotate(image, image, cv::ROTATE_90_COUNTERCLOCKWISE);
  expect_upright(image);

  const ImageCorners frame{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const MadeScan whole = scan_of(photo.jpeg, taken_at(frame, 0));
  EXPECT_EQ(whole.scan.width, photo.size.width);
  EXPECT_EQ(whole.scan.height, photo.size.height);

  const MadeScan upside_down = scan_of(photo.jpeg, taken_at(truth, 180));
  image = decode(upside_down.scan.bytes);
  cv::rotate(image, image, cv::ROTATE_180);
  expect_upright(image);
}

// No document in the frame: the scan is the whole picture, its corners the frame's.
TEST(Scan, WithoutADocumentTheScanIsTheWholePicture) {
  const auto noise = testing_support::make_picture(640, 480, "png", 3);
  const MadeScan scan = scan_of(noise);
  EXPECT_EQ(scan.source, MadeScan::Source::Frame);
  expect_corners_near(scan.corners, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 1e-9);
  EXPECT_EQ(scan.scan.width, 640);
  EXPECT_EQ(scan.scan.height, 480);
}

TEST(Scan, RefusesCornersThatMakeNoDocumentAndBytesThatAreNoPicture) {
  const auto photo = photograph({{{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}});
  const ImageCorners refused[] = {
      {{{0.2, 0.2}, {0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}}},    // counter-clockwise
      {{{0.2, 0.2}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.8}}},    // crossed
      {{{-0.1, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},   // outside the picture
      {{{0.2, 0.2}, {0.21, 0.2}, {0.21, 0.8}, {0.2, 0.8}}},  // a sliver
      {{{NAN, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},
  };
  for (const ImageCorners& c : refused) {
    auto made = images::make_scan(scanner(), photo.jpeg, taken_at(c, 0));
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, images::DecodeFailure::Kind::Refused);
  }
  images::ScanRequest odd_turn;
  odd_turn.rotation = 45;
  auto turned = images::make_scan(scanner(), photo.jpeg, odd_turn);
  ASSERT_FALSE(turned);
  EXPECT_EQ(turned.error().kind, images::DecodeFailure::Kind::Refused);

  const std::vector<uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
  auto made = images::make_scan(scanner(), text, {});
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, images::DecodeFailure::Kind::Refused);
  EXPECT_NE(made.error().text.find("PNG"), std::string::npos);
}

}  // namespace
