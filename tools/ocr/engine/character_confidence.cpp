#include "character_confidence.hpp"

#include <algorithm>
#include <cstdint>

namespace zennick_ocr {

std::vector<char32_t> utf8_code_points(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();) {
    const auto b = static_cast<unsigned char>(text[pos]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (pos + len > text.size()) len = 1;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t i = 1; i < len; ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    }
    out.push_back(c);
    pos += len;
  }
  return out;
}

std::vector<float> line_character_confidences(const std::string& line,
                                              const std::string& pieces_text,
                                              const std::vector<float>& pieces_characters) {
  const std::vector<char32_t> a = utf8_code_points(line), b = utf8_code_points(pieces_text);
  if (b.size() != pieces_characters.size()) return {};
  const size_t n = a.size(), m = b.size();
  // A document line is a few dozen characters; the table stays small. Anything far longer is
  // not a line of a document and gets no probabilities rather than a large table.
  constexpr size_t kMaxCells = size_t{1} << 20;
  if ((n + 1) * (m + 1) > kMaxCells) return {};
  // lcs[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<uint16_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return lcs[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = a[i] == b[j] ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                              : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<float> out(n, 1.0f);
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (a[i] == b[j] && at(i, j) == at(i + 1, j + 1) + 1) {
      out[i++] = pieces_characters[j++];
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;  // a character of the line no piece holds
    } else {
      ++j;  // a character of a piece the line dropped
    }
  }
  return out;
}

}  // namespace zennick_ocr
