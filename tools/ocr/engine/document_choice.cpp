#include "document_choice.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string_view>

namespace zennick_ocr {
namespace {

// The labels each kind of certificate prints. Parts of labels where the printed forms differ
// ("出生" for 出生日期, "有效期" within 有效期限) so that any of them counts; a label read with
// one wrong character does not count, which only makes the text look less like a certificate.
struct CertificateLabels {
  std::vector<std::string_view> labels;
};

const std::vector<CertificateLabels>& certificate_labels() {
  static const std::vector<CertificateLabels> kinds = {
      {{"姓名", "性别", "民族", "出生", "住址", "公民身份号码", "身份证"}},
      {{"签发机关", "有效期", "居民身份证"}},
      {{"姓名", "护照", "国籍", "出生", "签发地", "有效期", "Passport"}},
      {{"姓名", "驾驶证", "准驾车型", "驾照", "证号", "有效期", "签发地"}},
      {{"姓名", "毕业", "学校", "专业", "学历", "证书编号"}},
      {{"姓名", "资格", "等级", "证书编号", "发证机构", "有效期"}},
      // What most other certificates print.
      {{"姓名", "编号", "日期", "有效期", "证书", "号码", "发证"}},
  };
  return kinds;
}

}  // namespace

int certificate_labels_found(const std::vector<std::string>& lines) {
  int best = 0;
  for (const CertificateLabels& kind : certificate_labels()) {
    int found = 0;
    for (std::string_view label : kind.labels) {
      found += std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(label) != std::string::npos;
      });
    }
    best = std::max(best, found);
  }
  return best;
}

size_t choose_document(const std::vector<PaperReading>& papers) {
  size_t best = 0;
  for (size_t i = 1; i < papers.size(); ++i) {
    const PaperReading &p = papers[i], &b = papers[best];
    if (p.labels != b.labels ? p.labels > b.labels
        : p.lines != b.lines ? p.lines < b.lines
                             : p.area > b.area)
      best = i;
  }
  if (papers[best].labels >= kCertificateLabels) return best;
  // No certificate's text anywhere: the largest paper with a document's proportions (cards,
  // passports and sheets are between square and twice as long as wide), else the largest.
  constexpr double kLongestDocument = 2.0;
  std::optional<size_t> shaped;
  size_t largest = 0;
  for (size_t i = 0; i < papers.size(); ++i) {
    if (papers[i].area > papers[largest].area) largest = i;
    if (papers[i].aspect <= kLongestDocument && (!shaped || papers[i].area > papers[*shaped].area))
      shaped = i;
  }
  return shaped.value_or(largest);
}

std::vector<int> text_blocks(const std::vector<Piece>& pieces, double reach) {
  // A card's text and a sheet's are told apart by direction as much as by distance.
  constexpr double kSameDirection = 5 * M_PI / 180;
  constexpr double kSameHeight = 1.6;
  struct Shape {
    double angle, height;
  };
  std::vector<Shape> shapes;
  for (const Piece& p : pieces) {
    const auto& c = p.corners;
    const double angle =
        std::atan2((c[1].y - c[0].y) + (c[2].y - c[3].y), (c[1].x - c[0].x) + (c[2].x - c[3].x));
    const double height = (std::hypot(c[3].x - c[0].x, c[3].y - c[0].y) +
                           std::hypot(c[2].x - c[1].x, c[2].y - c[1].y)) /
                          2;
    shapes.push_back({angle, std::max(1.0, height)});
  }
  // The gap between two pieces' boxes, measured along and across their common direction.
  auto gap = [&](size_t a, size_t b) {
    const double angle = (shapes[a].angle + shapes[b].angle) / 2;
    const double ux = std::cos(angle), uy = std::sin(angle);
    double lo[2][2] = {{1e300, 1e300}, {1e300, 1e300}},
           hi[2][2] = {{-1e300, -1e300}, {-1e300, -1e300}};
    for (int k = 0; k < 2; ++k) {
      for (const Point& c : pieces[k == 0 ? a : b].corners) {
        const double along = c.x * ux + c.y * uy, across = -c.x * uy + c.y * ux;
        lo[k][0] = std::min(lo[k][0], along), hi[k][0] = std::max(hi[k][0], along);
        lo[k][1] = std::min(lo[k][1], across), hi[k][1] = std::max(hi[k][1], across);
      }
    }
    const double along = std::max({0.0, lo[1][0] - hi[0][0], lo[0][0] - hi[1][0]});
    const double across = std::max({0.0, lo[1][1] - hi[0][1], lo[0][1] - hi[1][1]});
    return std::max(along, across);
  };
  std::vector<int> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t a = 0; a < pieces.size(); ++a) {
    for (size_t b = a + 1; b < pieces.size(); ++b) {
      double turn = std::abs(shapes[a].angle - shapes[b].angle);
      turn = std::min(turn, 2 * M_PI - turn);
      const double low = std::min(shapes[a].height, shapes[b].height),
                   high = std::max(shapes[a].height, shapes[b].height);
      if (turn > kSameDirection || high > kSameHeight * low || gap(a, b) > reach * low) continue;
      parent[root(static_cast<int>(a))] = root(static_cast<int>(b));
    }
  }
  std::vector<int> block(pieces.size()), number(pieces.size(), -1);
  int next = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    int& n = number[root(static_cast<int>(i))];
    if (n < 0) n = next++;
    block[i] = n;
  }
  return block;
}

}  // namespace zennick_ocr
