// Which paper of a frame is the document: the papers the finder returns, the choice by the text
// read on them, and the text blocks that stand for papers the finder could not tell apart.
#include "document_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "line_layout.hpp"
#include "rectify.hpp"

namespace {

using zennick_ocr::certificate_labels_found;
using zennick_ocr::choose_document;
using zennick_ocr::PaperReading;
using zennick_ocr::Piece;

TEST(DocumentChoice, CertificateTextHoldsLabelsOtherPrintDoesNot) {
  const std::vector<std::pair<std::vector<std::string>, int>> cases = {
      {{"中华人民共和国居民身份证", "姓名 张三", "性别 男 民族 汉", "出生 1990年1月2日",
        "住址 北京市朝阳区建设路12号", "公民身份号码 110105199001021234"},
       7},
      {{"签发机关 北京市公安局朝阳分局", "有效期限 2016.09.09-2026.09.09"}, 2},
      {{"毕业证书", "姓名 李四", "学校 北京大学", "专业 法学", "证书编号 10001200805000123"}, 5},
      // A notice and a recipe: dates and numbers, but no certificate's labels.
      {{"关于召开第三季度工作会议的通知", "各部门：请于本周五下午两点在三楼会议室参加例会。",
        "订单 20230517 共 3 件商品 合计 268.00 元", "The meeting will start at 2:00 pm."},
       0},
      // Labels read with a wrong character do not count.
      {{"娃名 张三", "性剐 男"}, 0},
  };
  for (const auto& [lines, want] : cases)
    EXPECT_EQ(certificate_labels_found(lines), want) << lines[0];
}

TEST(DocumentChoice, TheCertificatesTextWinsOverLargerPapers) {
  struct Case {
    const char* what;
    std::vector<PaperReading> papers;
    size_t want;
  };
  const std::vector<Case> cases = {
      {"a card beside a larger sheet of print", {{0, 30, 0.35, 1.41}, {6, 8, 0.08, 1.58}}, 1},
      {"a card and the sheet it lies on, found as one paper too: the card read alone",
       {{6, 36, 0.40, 1.41}, {6, 8, 0.08, 1.58}},
       1},
      {"the card read better than the outline around it",
       {{3, 12, 0.30, 1.3}, {6, 8, 0.08, 1.58}},
       1},
      {"nothing reads as a certificate: the largest paper shaped like a document, not a strip",
       {{0, 2, 0.30, 4.0}, {1, 5, 0.20, 1.5}, {0, 3, 0.10, 1.4}},
       1},
      {"nothing reads and nothing is shaped like a document: the largest",
       {{0, 2, 0.10, 3.0}, {0, 1, 0.30, 5.0}},
       1},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_document(c.papers), c.want) << c.what;
}

// A piece `width` long and `height` high whose top-left corner is (x, y), turned by `degrees`
// about that corner.
Piece piece(const char* text, double x, double y, double width, double height = 20,
            double degrees = 0) {
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  auto at = [&](double dx, double dy) {
    return zennick_ocr::Point{x + dx * c - dy * s, y + dx * s + dy * c};
  };
  return Piece{text, 0.95f, {at(0, 0), at(width, 0), at(width, height), at(0, height)}};
}

TEST(DocumentChoice, TextBlocksKeepACardApartFromASheetBesideIt) {
  // A card's lines, 38 apart at a text height of 20, labels and values in two columns.
  std::vector<Piece> pieces;
  for (int row = 0; row < 5; ++row) {
    pieces.push_back(piece("姓名", 0, row * 38.0, 50));
    pieces.push_back(piece("张三", 80, row * 38.0, 60));
  }
  const size_t card = pieces.size();
  // A sheet of long lines, turned by 6 degrees, starting 120 pixels (six text heights) to the
  // right of the card.
  for (int row = 0; row < 8; ++row)
    pieces.push_back(piece("通知", 260, row * 36.0 - 40, 400, 20, 6));
  const std::vector<int> of = zennick_ocr::text_blocks(pieces);
  ASSERT_EQ(of.size(), pieces.size());
  for (size_t i = 1; i < card; ++i) EXPECT_EQ(of[i], of[0]) << i;
  for (size_t i = card + 1; i < pieces.size(); ++i) EXPECT_EQ(of[i], of[card]) << i;
  EXPECT_NE(of[0], of[card]);
}

// A dark table with light papers drawn on it, at the size of an ordinary photo.
cv::Mat table_with(const std::vector<std::vector<cv::Point>>& papers,
                   const std::vector<cv::Scalar>& colours) {
  cv::Mat frame(1200, 1600, CV_8UC3, cv::Scalar(70, 60, 50));
  for (size_t i = 0; i < papers.size(); ++i) cv::fillConvexPoly(frame, papers[i], colours[i]);
  return frame;
}

std::vector<cv::Point> rect(int x, int y, int w, int h) {
  return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Whether a found quadrilateral has its corners within `tolerance` of `want`'s.
bool near(const std::array<cv::Point2f, 4>& got, const std::vector<cv::Point>& want,
          double tolerance = 12) {
  for (const cv::Point2f& g : got) {
    const bool close = std::any_of(want.begin(), want.end(), [&](cv::Point w) {
      return std::hypot(double(g.x) - w.x, double(g.y) - w.y) < tolerance;
    });
    if (!close) return false;
  }
  return true;
}

TEST(DocumentChoice, FinderReturnsEveryPaperButNotThePartsOfOne) {
  const auto card = rect(120, 300, 500, 320), sheet = rect(800, 100, 600, 850);
  {
    // A card beside a sheet: both, the larger first.
    const auto found = zennick_ocr::find_documents(
        table_with({card, sheet}, {cv::Scalar(225, 235, 230), cv::Scalar(245, 245, 245)}), 0.04, 3);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(near(found[0], sheet));
    EXPECT_TRUE(near(found[1], card));
  }
  {
    // A card lying on a sheet, a shade darker than it: both.
    const auto on = rect(500, 300, 420, 280), under = rect(300, 100, 800, 950);
    const auto found = zennick_ocr::find_documents(
        table_with({under, on}, {cv::Scalar(245, 245, 245), cv::Scalar(200, 215, 210)}), 0.04, 3);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(near(found[0], under));
    EXPECT_TRUE(near(found[1], on));
  }
  {
    // A photo box printed on a card is part of the card; the largest alone is what the flat
    // scan's single finder returns.
    const cv::Mat frame = table_with({card, rect(500, 340, 90, 110)},
                                     {cv::Scalar(225, 235, 230), cv::Scalar(120, 110, 100)});
    const auto found = zennick_ocr::find_documents(frame, 0.002, 3);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(near(found[0], card));
    const auto single = zennick_ocr::find_document(frame, 0.002);
    ASSERT_TRUE(single.has_value());
    EXPECT_TRUE(near(*single, card));
  }
}

}  // namespace
