// How the recogniser turns Tesseract's words on one visual line into reported text lines.
#include "line_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zennick_ocr::Box;
using zennick_ocr::lay_out_line;
using zennick_ocr::LayoutRules;
using zennick_ocr::Word;

// Words 20 pixels high at the given left edges and widths.
Word word(const char* text, int left, int width, float confidence = 90) {
  return Word{text, confidence, Box{left, 100, left + width, 120}};
}

std::vector<std::string> texts(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (const auto& line : lay_out_line(words, LayoutRules{})) out.push_back(line.text);
  return out;
}

TEST(LineLayout, ChineseCharactersJoinWithoutTesseractsSpaces) {
  EXPECT_EQ(texts({word("姓", 0, 20), word("名", 24, 20), word("张", 50, 20), word("三", 74, 20)}),
            std::vector<std::string>{"姓名张三"});
  // A gap wider than 0.8 of the text height stays a space; Latin words keep theirs.
  EXPECT_EQ(texts({word("姓名", 0, 40), word("张三", 80, 40), word("ZHANG", 140, 50),
                   word("SAN", 196, 30)}),
            std::vector<std::string>{"姓名 张三 ZHANG SAN"});
  EXPECT_EQ(texts({word("1990", 0, 40), word("年", 42, 20), word("3", 64, 10), word("月", 76, 20)}),
            std::vector<std::string>{"1990年3月"});
  EXPECT_EQ(texts({word("87543019731", 0, 110), word("0088781", 114, 70)}),
            std::vector<std::string>{"875430197310088781"});
}

TEST(LineLayout, FarApartTextIsASeparateLineWithItsOwnBoxAndConfidence) {
  const auto lines =
      lay_out_line({word("住址", 0, 40, 80), word("北京", 60, 40, 100), word("照片", 400, 40, 50)},
                   LayoutRules{});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "住址 北京");
  EXPECT_FLOAT_EQ(lines[0].confidence, 0.9f);
  EXPECT_EQ(lines[0].box.left, 0);
  EXPECT_EQ(lines[0].box.right, 100);
  EXPECT_EQ(lines[1].text, "照片");
  EXPECT_FLOAT_EQ(lines[1].confidence, 0.5f);
  EXPECT_EQ(lines[1].box.left, 400);
}

TEST(LineLayout, StrayMarksOpeningAWordAreDropped) {
  EXPECT_EQ(texts({word("姓名", 0, 40), word("\u201D", 44, 3), word("\u201C\u3002张三", 50, 40)}),
            std::vector<std::string>{"姓名张三"});
  EXPECT_EQ(texts({word("有效期", 0, 60), word(".2010.01.01-2030.01.01", 100, 200)}),
            std::vector<std::string>{"有效期 2010.01.01-2030.01.01"});
  EXPECT_TRUE(texts({word("\u201D", 0, 5)}).empty());
  EXPECT_TRUE(texts({}).empty());
}

}  // namespace
