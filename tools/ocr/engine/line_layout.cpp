#include "line_layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zennick_ocr {
namespace {

// The code point starting at `pos` (UTF-8 the recogniser produced, so well formed) and its length.
char32_t code_point(const std::string& s, size_t pos, size_t& len) {
  const auto b = static_cast<unsigned char>(s[pos]);
  len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (pos + len > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  for (size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return c;
}

std::vector<char32_t> code_points(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t pos = 0, len = 0; pos < s.size(); pos += len) out.push_back(code_point(s, pos, len));
  return out;
}

// Characters printed without spaces between them: CJK ideographs and punctuation, full-width forms.
bool is_wide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

struct Extent {
  double start, end;  // along the text direction
  double across;      // centre, across the text direction
  double height;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Two overlapping pieces both read the characters they share ("出生日期：1" and "1987年"):
// the second loses its start where it repeats the end of the line so far, for at most as
// many characters as the overlap can hold (a character is at least 0.4 text heights wide;
// `overlap` is in text heights).
std::string without_repeated_start(const std::string& line, const std::string& text,
                                   double overlap) {
  const std::vector<char32_t> a = code_points(line), b = code_points(text);
  const size_t most = std::min({a.size(), b.size(), static_cast<size_t>(std::ceil(overlap / 0.4))});
  for (size_t k = most; k > 0; --k) {
    if (std::equal(a.end() - static_cast<long>(k), a.end(), b.begin())) {
      size_t pos = 0, len = 0;
      for (size_t j = 0; j < k; ++j, pos += len) code_point(text, pos, len);
      return text.substr(pos);
    }
  }
  return text;
}

}  // namespace

std::string tidy_text(const std::string& text) {
  const std::vector<char32_t> cps = code_points(text);
  std::string out;
  size_t pos = 0, len = 0;
  for (size_t i = 0; i < cps.size(); ++i, pos += len) {
    code_point(text, pos, len);
    if (cps[i] == U' ') {
      size_t before = i, after = i;
      while (before > 0 && cps[before - 1] == U' ') --before;
      while (after + 1 < cps.size() && cps[after + 1] == U' ') ++after;
      const bool at_end = before == 0 || after + 1 == cps.size();
      if (at_end || (is_wide(cps[before - 1]) && is_wide(cps[after + 1]))) continue;
      if (!out.empty() && out.back() == ' ') continue;  // one space for a run
    }
    out.append(text, pos, len);
  }
  return out;
}

std::vector<AssembledLine> assemble_lines(const std::vector<Piece>& pieces,
                                          const AssemblyRules& rules) {
  if (pieces.empty()) return {};
  // The text direction: the median slope of the pieces' top and bottom edges, longer pieces
  // being the more trustworthy, so every long piece votes.
  std::vector<double> angles;
  for (const Piece& p : pieces) {
    const auto& c = p.corners;
    angles.push_back(std::atan2(c[1].y - c[0].y, c[1].x - c[0].x));
    angles.push_back(std::atan2(c[2].y - c[3].y, c[2].x - c[3].x));
  }
  const double angle = median(angles);
  const Point along{std::cos(angle), std::sin(angle)}, across{-std::sin(angle), std::cos(angle)};
  auto dot = [](Point a, Point b) { return a.x * b.x + a.y * b.y; };

  std::vector<Extent> ext;
  for (const Piece& p : pieces) {
    Extent e{1e300, -1e300, 0, 0};
    for (const Point& c : p.corners) {
      e.start = std::min(e.start, dot(c, along));
      e.end = std::max(e.end, dot(c, along));
      e.across += dot(c, across) / 4;
    }
    e.height = (distance(p.corners[0], p.corners[3]) + distance(p.corners[1], p.corners[2])) / 2;
    ext.push_back(e);
  }

  std::vector<size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return ext[a].across < ext[b].across; });

  struct Group {
    std::vector<size_t> members;
    double across, height;
    int paper;
  };
  std::vector<Group> groups;
  for (size_t i : order) {
    Group* home = nullptr;
    for (Group& g : groups) {
      if (g.paper != pieces[i].paper) continue;
      const double reach = rules.same_line * std::min(g.height, ext[i].height);
      if (std::abs(g.across - ext[i].across) > reach) continue;
      // A piece overlapping one already on the line along it belongs to another line.
      const bool overlaps = std::any_of(g.members.begin(), g.members.end(), [&](size_t m) {
        const double o = std::min(ext[m].end, ext[i].end) - std::max(ext[m].start, ext[i].start);
        return o > 0.3 * std::min(ext[m].end - ext[m].start, ext[i].end - ext[i].start);
      });
      if (!overlaps) {
        home = &g;
        break;
      }
    }
    if (!home) {
      groups.push_back({{i}, ext[i].across, ext[i].height, pieces[i].paper});
      continue;
    }
    home->members.push_back(i);
    const double n = static_cast<double>(home->members.size());
    home->across += (ext[i].across - home->across) / n;
    home->height += (ext[i].height - home->height) / n;
  }

  std::vector<AssembledLine> lines;
  std::vector<double> line_across;
  for (Group& g : groups) {
    std::sort(g.members.begin(), g.members.end(),
              [&](size_t a, size_t b) { return ext[a].start < ext[b].start; });
    AssembledLine line;
    double weighted = 0, chars = 0;
    std::string last_text;
    size_t previous = 0;
    auto finish = [&] {
      line.confidence = chars > 0 ? static_cast<float>(weighted / chars) : 0.0f;
      if (!line.text.empty()) {
        lines.push_back(std::move(line));
        line_across.push_back(g.across);
      }
      line = AssembledLine{};
      weighted = chars = 0;
    };
    for (size_t i : g.members) {
      std::string text = tidy_text(pieces[i].text);
      if (text.empty()) continue;
      if (!line.text.empty()) {
        const double gap = (ext[i].start - ext[previous].end) / g.height;
        const size_t read = text.size();
        if (gap < 0) text = without_repeated_start(line.text, text, -gap);
        const bool repeated = text.size() < read;  // continues the line's last word
        if (text.empty()) {
          line.pieces.push_back(i);
          continue;
        }
        if (gap > rules.split_gap) {
          finish();
        } else {
          const char32_t left = code_points(line.text).back(), right = code_points(text).front();
          const bool glue = repeated || (gap < rules.glue_gap && (is_wide(left) || is_wide(right)));
          if (!glue) line.text += ' ';
        }
      }
      line.text += text;
      line.pieces.push_back(i);
      const double n = static_cast<double>(code_points(text).size());
      weighted += pieces[i].confidence * n;
      chars += n;
      previous = i;
    }
    finish();
  }
  // Top to bottom; pieces split off one visual line keep their left-to-right order.
  std::vector<size_t> idx(lines.size());
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(),
                   [&](size_t a, size_t b) { return line_across[a] < line_across[b]; });
  std::vector<AssembledLine> sorted;
  for (size_t i : idx) sorted.push_back(std::move(lines[i]));
  return sorted;
}

}  // namespace zennick_ocr
