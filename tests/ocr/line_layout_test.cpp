// How the recogniser assembles the pieces the detector found into reported lines.
#include "line_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using zennick_ocr::assemble_lines;
using zennick_ocr::AssemblyRules;
using zennick_ocr::Piece;
using zennick_ocr::tidy_text;

// A piece `width` long and 20 high whose top-left corner is (x, y), on a page turned by
// `degrees` (clockwise, about the origin).
Piece piece(const char* text, double x, double y, double width, double degrees = 0,
            float confidence = 0.9f) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  auto at = [&](double px, double py) {
    return zennick_ocr::Point{px * c - py * s, px * s + py * c};
  };
  return Piece{
      text, confidence, {at(x, y), at(x + width, y), at(x + width, y + 20), at(x, y + 20)}};
}

std::vector<std::string> texts(const std::vector<Piece>& pieces) {
  std::vector<std::string> out;
  for (const auto& line : assemble_lines(pieces, AssemblyRules{})) out.push_back(line.text);
  return out;
}

TEST(LineAssembly, LabelAndValueInTwoColumnsReadAsOneLineInOrder) {
  // Values listed first (as a detector may return them), in a column of their own.
  const std::vector<Piece> card = {piece("张三", 150, 2, 40), piece("男", 150, 52, 20),
                                   piece("姓名", 0, 0, 40),   piece("性别", 0, 50, 40),
                                   piece("汉", 290, 50, 20),  piece("民族", 230, 53, 40)};
  const std::vector<std::string> want = {"姓名 张三", "性别 男 民族 汉"};
  EXPECT_EQ(texts(card), want);
  // The same card photographed at a tilt: lines follow the text, not the image rows.
  for (double degrees : {-12.0, -4.0, 7.0, 15.0}) {
    std::vector<Piece> tilted;
    for (const Piece& p : card) {
      tilted.push_back(piece(p.text.c_str(), p.corners[0].x, p.corners[0].y,
                             p.corners[1].x - p.corners[0].x, degrees));
    }
    EXPECT_EQ(texts(tilted), want) << degrees;
  }
}

TEST(LineAssembly, ChineseJoinsWithoutSpacesAndLatinWordsKeepTheirs) {
  const std::vector<std::pair<std::vector<Piece>, std::string>> cases = {
      // A line the detector cut in two: the pieces touch.
      {{piece("北京市朝阳", 0, 0, 100), piece("区文化路61号", 102, 0, 120)},
       "北京市朝阳区文化路61号"},
      {{piece("护照号", 0, 0, 60), piece("E51977433", 90, 0, 90)}, "护照号 E51977433"},
      {{piece("ZHANG", 0, 0, 50), piece("SAN", 60, 0, 30)}, "ZHANG SAN"},
      {{piece("Name 姓 名", 0, 0, 90), piece("张 三", 120, 0, 40)}, "Name 姓名 张三"},
  };
  for (const auto& [pieces, want] : cases) EXPECT_EQ(texts(pieces), std::vector<std::string>{want});
}

TEST(LineAssembly, CharactersReadByTwoOverlappingPiecesAppearOnce) {
  const std::vector<std::pair<std::vector<Piece>, std::string>> cases = {
      // The label's box reaches over the first character of its value.
      {{piece("出生日期：1", 0, 0, 110), piece("1987年2月6日", 100, 0, 120)},
       "出生日期：1987年2月6日"},
      {{piece("住址：南", 0, 0, 80), piece("南京市", 70, 0, 60)}, "住址：南京市"},
      // Repeats that are really printed: the pieces do not overlap, or differ.
      {{piece("一一", 0, 0, 40), piece("一二", 42, 0, 40)}, "一一一二"},
      {{piece("ABC", 0, 0, 60), piece("DEF", 50, 0, 60)}, "ABC DEF"},
  };
  for (const auto& [pieces, want] : cases) EXPECT_EQ(texts(pieces), std::vector<std::string>{want});
}

TEST(LineAssembly, FarApartTextAndOverlappingLinesStaySeparate) {
  auto lines = assemble_lines({piece("住址", 0, 0, 40, 0, 0.8f), piece("北京", 60, 0, 40, 0, 1.0f),
                               piece("证件专用章", 400, 5, 100, 0, 0.6f)},
                              AssemblyRules{});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "住址 北京");
  EXPECT_FLOAT_EQ(lines[0].confidence, 0.9f);
  EXPECT_EQ(lines[0].pieces, (std::vector<size_t>{0, 1}));
  EXPECT_EQ(lines[1].text, "证件专用章");
  // Two lines printed close together, slightly overlapping in height, stay two lines.
  EXPECT_EQ(texts({piece("第一行文字", 0, 0, 100), piece("第二行文字", 5, 14, 100)}),
            (std::vector<std::string>{"第一行文字", "第二行文字"}));
  EXPECT_TRUE(texts({}).empty());
  EXPECT_TRUE(texts({piece("  ", 0, 0, 20)}).empty());
}

// A piece on paper `paper` (see piece()).
Piece on_paper(int paper, const char* text, double x, double y, double width) {
  Piece p = piece(text, x, y, width);
  p.paper = paper;
  return p;
}

TEST(LineAssembly, LinesNeverJoinAcrossTwoPapers) {
  // A diploma's date line and a line of the sheet it lies beside, on one visual line and as
  // close as a label and its value.
  const std::vector<std::pair<std::vector<Piece>, std::vector<std::string>>> cases = {
      {{on_paper(1, "毕业日期 1997.03.04", 0, 0, 200),
        on_paper(2, "本周天气晴转多云", 230, 2, 160)},
       {"毕业日期 1997.03.04", "本周天气晴转多云"}},
      // The other paper's piece between a label and its value takes nothing from the line.
      {{on_paper(1, "住址", 0, 0, 40), on_paper(2, "通知", 60, 1, 40),
        on_paper(1, "北京市朝阳区", 120, 0, 120)},
       {"住址 北京市朝阳区", "通知"}},
      // On one paper the same pieces do join.
      {{on_paper(1, "毕业日期 1997.03.04", 0, 0, 200),
        on_paper(1, "本周天气晴转多云", 230, 2, 160)},
       {"毕业日期 1997.03.04 本周天气晴转多云"}},
  };
  for (const auto& [pieces, want] : cases) {
    std::vector<std::string> got = texts(pieces);
    std::sort(got.begin(), got.end());
    std::vector<std::string> sorted = want;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got, sorted) << want[0];
  }
}

TEST(LineAssembly, TidyTextDropsSpacesOnlyBetweenChineseCharacters) {
  EXPECT_EQ(tidy_text(" 中 华  人民 "), "中华人民");
  EXPECT_EQ(tidy_text("Li  Ming 李明"), "Li Ming 李明");
  EXPECT_EQ(tidy_text("2020年 3月"), "2020年 3月");
}

}  // namespace
