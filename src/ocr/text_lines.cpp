/*
 * Cuts text into lines and trims white space without copying: the returned views point into the
 * caller's text, which must outlive them. Trimming decodes one code point at a time from each end
 * and tests it against the white space ranges.
 */
#include "ocr/text_lines.hpp"

#include <cstdint>

namespace ocr {
namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// For example "a\r\n\nb" gives "a", "" and "b"; empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The lead byte alone decides the length, and `pos` must lie inside the text. For example E3 80 80
// gives 3 << 12, that is U+3000, with `len` 3. Continuation bytes past the end count as 0 and are
// not read.
char32_t decode_at(std::string_view s, size_t pos, size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  auto cont = [&](size_t i) {
    return pos + i < s.size() ? static_cast<char32_t>(static_cast<unsigned char>(s[pos + i]) & 0x3F)
                              : char32_t{0};
  };
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if (b0 < 0xE0) {
    len = 2;
    return (char32_t(b0 & 0x1F) << 6) | cont(1);
  }
  if (b0 < 0xF0) {
    len = 3;
    return (char32_t(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
  }
  len = 4;
  return (char32_t(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len = 0;
    if (!is_unicode_space(decode_at(text, begin, len))) break;
    begin += len;
  }
  size_t end = text.size();
  // With "a" followed by U+3000, `end` is 4 and `start` steps from 3 back to 1, where the space
  // decodes; `end` becomes 1 and "a" stops the loop. Text that is all white space never enters it,
  // as `begin` has already reached the end.
  while (end > begin) {
    size_t start = end - 1;  // step back to the lead byte of the last code point
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    size_t len = 0;
    if (!is_unicode_space(decode_at(text, start, len))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ocr
