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
CopyPicture card_picture(int width, int height, uint32_t seed) {
  CopyPicture p;
  p.jpeg = testing_support::make_picture(width, height, "jpeg", seed);
  p.width = width;
  p.height = height;
  const auto size = exporting::card_size(width, height);
  p.width_mm = size.width_mm;
  p.height_mm = size.height_mm;
  return p;
}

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

}  // namespace
