#include "line_layout.hpp"

#include <algorithm>
#include <string_view>

namespace zennick_ocr {
namespace {

char32_t first_char(const std::string& s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  int n = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : 1;
  char32_t c = b0 & (0x3F >> n);
  for (int i = 1; i <= n && i < static_cast<int>(s.size()); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(s[static_cast<size_t>(i)]) & 0x3F);
  }
  return c;
}

char32_t last_char(const std::string& s) {
  if (s.empty()) return 0;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return first_char(s.substr(i));
}

// Han ideographs, CJK punctuation and full-width forms: scripts written without spaces.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Quote marks, stops and commas that open a word: the Chinese model reads them into the
// blank gap between a label and its value, and no document value starts with one.
std::string strip_stray_marks(const std::string& text) {
  static const char* const kMarks[] = {"\u201C", "\u201D", "\u2018", "\u2019", "\u3002",
                                       "\uFF0C", "\u3001", "\u00B7", "\u30FB", "\"",
                                       "'",      "`",      ",",      ".",      "\uFF0E"};
  size_t pos = 0;
  bool again = true;
  while (again) {
    again = false;
    for (const char* mark : kMarks) {
      const std::string_view m(mark);
      if (text.compare(pos, m.size(), m) == 0) {
        pos += m.size();
        again = true;
      }
    }
  }
  return text.substr(pos);
}

bool is_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

TextLine finish(const std::vector<const Word*>& words, int line_height, const LayoutRules& rules) {
  TextLine line{{}, 0.0f, words.front()->box};
  double conf_sum = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = *words[i];
    if (i > 0) {
      const Word& prev = *words[i - 1];
      const int gap = w.box.left - prev.box.right;
      const char32_t before = last_char(prev.text), after = first_char(w.text);
      const bool tight = is_cjk(before) || is_cjk(after) || (is_digit(before) && is_digit(after));
      if (!tight || gap > rules.cjk_space * line_height) line.text += ' ';
    }
    line.text += w.text;
    conf_sum += w.confidence;
    line.box.left = std::min(line.box.left, w.box.left);
    line.box.top = std::min(line.box.top, w.box.top);
    line.box.right = std::max(line.box.right, w.box.right);
    line.box.bottom = std::max(line.box.bottom, w.box.bottom);
  }
  line.confidence = std::clamp(
      static_cast<float>(conf_sum / static_cast<double>(words.size()) / 100.0), 0.0f, 1.0f);
  return line;
}

}  // namespace

std::vector<TextLine> lay_out_line(const std::vector<Word>& words, const LayoutRules& rules) {
  std::vector<const Word*> sorted;
  std::vector<int> heights;
  std::vector<Word> cleaned;
  cleaned.reserve(words.size());
  for (const Word& w : words) {
    cleaned.push_back(w);
    cleaned.back().text = strip_stray_marks(w.text);
  }
  for (const Word& w : cleaned) {
    if (w.text.empty()) continue;
    sorted.push_back(&w);
    heights.push_back(w.box.bottom - w.box.top);
  }
  if (sorted.empty()) return {};
  // Lower quartile: Tesseract's boxes of single characters are often far too tall.
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 4, heights.end());
  const int line_height = std::max(1, heights[heights.size() / 4]);
  std::sort(sorted.begin(), sorted.end(),
            [](const Word* a, const Word* b) { return a->box.left < b->box.left; });
  std::vector<TextLine> lines;
  std::vector<const Word*> current;
  int reach = 0;      // right-most edge of the words collected so far
  int wide_gaps = 0;  // gaps wider than doubtful_gap within the current line
  for (const Word* w : sorted) {
    const int gap = w->box.left - reach;
    // Only after a label and its value (one wide gap already) is a doubtful word cut off.
    const bool doubtful = w->confidence < rules.doubtful_confidence && wide_gaps > 0;
    if (!current.empty() && (gap > rules.split_gap * line_height ||
                             (doubtful && gap > rules.doubtful_gap * line_height))) {
      wide_gaps = 0;
      lines.push_back(finish(current, line_height, rules));
      current.clear();
    }
    if (!current.empty() && gap > rules.doubtful_gap * line_height) ++wide_gaps;
    reach = current.empty() ? w->box.right : std::max(reach, w->box.right);
    current.push_back(w);
  }
  if (!current.empty()) lines.push_back(finish(current, line_height, rules));
  return lines;
}

}  // namespace zennick_ocr
