#pragma once
// The probability of each character of an assembled line. Assembly (line_layout.hpp) joins the
// pieces' texts, drops spaces between Chinese characters and characters two overlapping pieces
// both read, and adds spaces between pieces; the line's characters are matched back to those
// of its pieces (the longest common subsequence), each taking the probability of the character
// it came from. A character no piece holds (an added space) counts as certain.
#include <string>
#include <vector>

namespace zennick_ocr {

// `pieces_text` is the pieces' texts one after another in reading order and `pieces_characters`
// the probability of each of its code points. Returns one probability per code point of `line`,
// or nothing when the probabilities do not fit the text or the line is too long to match.
std::vector<float> line_character_confidences(const std::string& line,
                                              const std::string& pieces_text,
                                              const std::vector<float>& pieces_characters);

// The code points of well-formed UTF-8 text (as the recogniser's character list gives).
std::vector<char32_t> utf8_code_points(const std::string& text);

}  // namespace zennick_ocr
