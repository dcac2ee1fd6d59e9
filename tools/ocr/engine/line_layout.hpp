#pragma once
// Assembles the pieces of text the detector found into the lines the recogniser reports.
// Pieces on one visual line of the document, measured along the text's own direction (so a
// tilted page still reads line by line), join in reading order: a label and its value in two
// columns become "姓名 张三". Chinese joins without spaces; Latin words keep theirs.
#include <array>
#include <string>
#include <vector>

namespace zennick_ocr {

struct Point {
  double x = 0, y = 0;
};

struct Piece {
  std::string text;              // UTF-8, as read
  float confidence = 0;          // 0 to 1
  std::array<Point, 4> corners;  // clockwise from the top-left of the text, image pixels, y down
  // The paper the piece lies on when the view holds several (a card on a printed sheet): pieces
  // on different papers never join one line, however close.
  int paper = 0;
};

struct AssembledLine {
  std::string text;
  float confidence = 0;        // mean over the characters of its pieces
  std::vector<size_t> pieces;  // indices into the input, in reading order
};

// Distances are in the text height of the pieces concerned.
struct AssemblyRules {
  double same_line = 0.5;   // centres at most this far apart across the text join one line
  double split_gap = 10.0;  // pieces further apart than this along the line stay separate lines
  double glue_gap = 0.35;   // below this gap pieces join without a space
};

std::vector<AssembledLine> assemble_lines(const std::vector<Piece>& pieces,
                                          const AssemblyRules& rules);

// Drops the spaces between two Chinese characters (the recogniser sometimes reads the wide
// spacing of printed Chinese as a space) and trims the ends.
std::string tidy_text(const std::string& text);

}  // namespace zennick_ocr
