// The copy's PDF as a reader and a printer see it: A4, the card at its true size, the
// watermark as text over the picture, the scan's JPEG embedded byte for byte.
#include <gtest/gtest.h>

#include <fstream>

#include "copy_probe.hpp"
#include "export/cert_copy.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

using exporting::CopyPicture;

// A dark, noisy picture: every pixel of it renders as ink, so its printed box can be measured.
CopyPicture picture(int width, int height, uint32_t seed, exporting::PrintedSize size) {
  CopyPicture p;
  p.jpeg = testing_support::make_picture(width, height, "jpeg", seed);
  p.width = width;
  p.height = height;
  p.width_mm = size.width_mm;
  p.height_mm = size.height_mm;
  return p;
}

CopyPicture card_picture(int width, int height, uint32_t seed) {
  return picture(width, height, seed, exporting::card_size(width, height));
}

constexpr double kA4Short = 595.28, kA4Long = 841.89;  // points

std::filesystem::path write(const std::filesystem::path& dir, const std::string& bytes) {
  const auto path = dir / "copy.pdf";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(CopyPdf, BothSidesOfACardOnOneA4PageAtTrueSizeUnderTheWatermark) {
  testing_support::TempDir dir;
  const std::vector<CopyPicture> sides{card_picture(1000, 631, 1), card_picture(1000, 631, 2)};
  const std::string mark =
      exporting::watermark_text("仅供招商银行开户使用，他用无效", "2026-12-18");
  auto pdf = exporting::render_copy_pdf(sides, mark);
  ASSERT_TRUE(pdf) << pdf.error().text;
  const auto path = write(dir.path(), pdf.value());

  const auto size = copy_probe::page_size(path);
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->first, 595.28, 0.1);
  EXPECT_NEAR(size->second, 841.89, 0.1);

  const auto boxes = copy_probe::dark_boxes(path, 1, dir.path());
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& b : boxes) {
    EXPECT_NEAR(b.width_mm, 85.6, 0.5);
    EXPECT_NEAR(b.height_mm, 54.0, 0.5);
    EXPECT_NEAR(b.x_mm + b.width_mm / 2, 105.0, 0.5);  // centred across the page
  }

  // The watermark is text a reader finds, repeated; the scans are embedded as they were.
  const std::string text = copy_probe::text(path);
  EXPECT_NE(text.find("仅供招商银行开户使用"), std::string::npos) << text;
  EXPECT_NE(text.find("2026-12-18"), std::string::npos);
  const auto jpegs = copy_probe::embedded_jpegs(path, dir.path());
  ASSERT_EQ(jpegs.size(), 2u);
  EXPECT_EQ(jpegs[0], sides[0].jpeg);
  EXPECT_EQ(jpegs[1], sides[1].jpeg);
}

// A chosen size is the document's physical size on paper, whatever the scan's pixels: turned
// with the picture, centred, and on a sideways page when only that way it fits.
TEST(CopyPdf, ChosenSizesPrintAtTheirPhysicalSizeTurnedWithThePicture) {
  const struct {
    const char* what;
    int width, height;  // the scan's pixels
    exporting::PrintedSize asked;
    double want_w, want_h;  // printed, mm
    bool sideways;
  } cases[] = {
      {"passport, lying", 1250, 880, {125, 88}, 125, 88, false},
      {"passport asked for a standing scan", 700, 1000, {125, 88}, 88, 125, false},
      {"A5 standing", 740, 1050, {148, 210}, 148, 210, false},
      {"A5 lying: too wide upright", 1050, 740, {148, 210}, 210, 148, true},
      {"custom, pixels of another shape", 900, 900 * 2 / 3, {100, 70}, 100, 70, false},
      {"custom, long side across", 1200, 760, {250, 160}, 250, 160, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    const auto size = exporting::fixed_size(c.width, c.height, c.asked);
    auto pdf =
        exporting::render_copy_pdf({picture(c.width, c.height, 3, size)},
                                   exporting::watermark_text("仅供办理签证使用", "2026-12-18"));
    ASSERT_TRUE(pdf) << pdf.error().text;
    const auto path = write(dir.path(), pdf.value());
    const auto page = copy_probe::page_size(path);
    ASSERT_TRUE(page);
    EXPECT_NEAR(page->first, c.sideways ? kA4Long : kA4Short, 0.1);
    EXPECT_NEAR(page->second, c.sideways ? kA4Short : kA4Long, 0.1);
    const auto boxes = copy_probe::dark_boxes(path, 1, dir.path());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].width_mm, c.want_w, 0.5);
    EXPECT_NEAR(boxes[0].height_mm, c.want_h, 0.5);
    const double page_w_mm = c.sideways ? 297.0 : 210.0, page_h_mm = c.sideways ? 210.0 : 297.0;
    EXPECT_NEAR(boxes[0].x_mm + boxes[0].width_mm / 2, page_w_mm / 2, 0.5);
    EXPECT_NEAR(boxes[0].y_mm + boxes[0].height_mm / 2, page_h_mm / 2, 0.5);
  }
}

// Pictures that need different page orientations never share a page; each page keeps its own.
TEST(CopyPdf, ASidewaysPictureGetsItsOwnSidewaysPage) {
  testing_support::TempDir dir;
  const auto a5 = exporting::fixed_size(1050, 740, {exporting::kA5WidthMm, exporting::kA5HeightMm});
  auto pdf = exporting::render_copy_pdf(
      {card_picture(1000, 631, 1), picture(1050, 740, 2, a5), card_picture(1000, 631, 3)},
      "仅供测试");
  ASSERT_TRUE(pdf) << pdf.error().text;
  const auto path = write(dir.path(), pdf.value());
  const auto sizes = copy_probe::page_sizes(path);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_NEAR(sizes[0].first, kA4Short, 0.1);
  EXPECT_NEAR(sizes[1].first, kA4Long, 0.1);
  EXPECT_NEAR(sizes[2].first, kA4Short, 0.1);
  const auto boxes = copy_probe::dark_boxes(path, 2, dir.path());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].width_mm, 210, 0.5);
  EXPECT_NEAR(boxes[0].height_mm, 148, 0.5);
}

}  // namespace
