#pragma once
// Turns the words Tesseract finds on one visual line into the text lines the recogniser
// reports: words far apart (a photo, a seal, a second column) start a new line, and the
// spaces Tesseract puts between Chinese characters are dropped.
#include <string>
#include <vector>

namespace zennick_ocr {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // pixels, origin at the top-left corner
};

struct Word {
  std::string text;  // UTF-8
  float confidence;  // 0 to 100
  Box box;
};

struct TextLine {
  std::string text;
  float confidence;  // 0 to 1
  Box box;
};

// Gaps are measured in the text size: the lower-quartile height of the line's words.
struct LayoutRules {
  double split_gap = 5.0;  // gap that starts a separate text line
  double cjk_space = 0.8;  // gap that keeps a space next to a Chinese character or digits
  // After a label and its value, a doubtful word (confidence below this, 0 to 100) this far
  // from the previous one starts a separate line: such words are mostly remnants of a photo
  // or a seal beside the text.
  double doubtful_confidence = 60;
  double doubtful_gap = 1.0;
};

std::vector<TextLine> lay_out_line(const std::vector<Word>& words, const LayoutRules& rules);

}  // namespace zennick_ocr
