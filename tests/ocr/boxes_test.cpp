// The recogniser's boxes placed on the picture as a viewer shows it, for every EXIF orientation.
#include "ocr/boxes.hpp"

#include <gtest/gtest.h>

namespace {

bool same(const PixelBox& a, const PixelBox& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::string show(const PixelBox& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + " " + std::to_string(b.width) +
         "×" + std::to_string(b.height);
}

TEST(ShownBoxes, EveryOrientationPlacesTheBoxWhereTheTurnedPictureShowsIt) {
  // A 400×200 stored picture; the box covers x 40–120 and y 50–100 from the top-left, reported
  // in thousandths from the lower-left: x 100, y 500 (100 px up), width 200, height 250.
  const OcrBlock block{"姓名 张三", 0.9, 100, 500, 200, 250, std::nullopt, std::nullopt};
  struct Case {
    int orientation;
    PixelBox box;
    int shown_width;
    int shown_height;
  };
  const Case table[] = {
      {1, {40, 50, 80, 50}, 400, 200},   {2, {280, 50, 80, 50}, 400, 200},
      {3, {280, 100, 80, 50}, 400, 200}, {4, {40, 100, 80, 50}, 400, 200},
      {5, {50, 40, 50, 80}, 200, 400},   {6, {100, 40, 50, 80}, 200, 400},
      {7, {100, 280, 50, 80}, 200, 400}, {8, {50, 280, 50, 80}, 200, 400},
      {0, {40, 50, 80, 50}, 400, 200},   {9, {40, 50, 80, 50}, 400, 200},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.orientation);
    OcrResult result;
    result.confidence = 0.9;
    result.blocks = {block};
    ocr::place_boxes(result, 400, 200, c.orientation);
    EXPECT_EQ(result.image_width, c.shown_width);
    EXPECT_EQ(result.image_height, c.shown_height);
    ASSERT_TRUE(result.blocks[0].box.has_value());
    EXPECT_TRUE(same(*result.blocks[0].box, c.box)) << show(*result.blocks[0].box);
  }
}

TEST(ShownBoxes, TheTurnToStandTheTextUprightCountsFromThePictureAsShown) {
  // The recogniser turns the stored pixels; a viewer has already turned them by the EXIF
  // orientation, so a card stored sideways but shown upright needs no turn.
  struct Case {
    int orientation;
    int32_t stored_turn;
    int32_t shown_turn;
  };
  const Case table[] = {
      {1, 90, 90}, {1, 0, 0},    {6, 90, 0},  {6, 0, 270}, {8, 270, 0}, {8, 180, 270},
      {3, 180, 0}, {3, 90, 270}, {0, 90, 90}, {2, 90, 0},  {5, 180, 0},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(std::to_string(c.orientation) + " " + std::to_string(c.stored_turn));
    OcrResult result;
    result.rotation = c.stored_turn;
    ocr::place_boxes(result, 400, 200, c.orientation);
    EXPECT_EQ(result.rotation, c.shown_turn);
  }
}

TEST(ShownBoxes, ReportsOutsideThePictureAreHeldToItsEdges) {
  struct Case {
    OcrBlock block;
    PixelBox box;
  };
  const Case table[] = {
      {{"", 0, -50, -50, 2000, 2000, std::nullopt, std::nullopt}, {0, 0, 1000, 500}},
      {{"", 0, 900, 900, 500, 500, std::nullopt, std::nullopt}, {900, 0, 100, 50}},
      {{"", 0, 2147483647, 0, 2147483647, -4, std::nullopt, std::nullopt}, {1000, 500, 0, 0}},
      {{"", 0, 500, 500, 0, 0, std::nullopt, std::nullopt}, {500, 250, 0, 0}},
  };
  for (const Case& c : table) {
    const PixelBox got = ocr::shown_box(c.block, 1000, 500, 1);
    EXPECT_TRUE(same(got, c.box)) << show(got);
  }
}

}  // namespace
