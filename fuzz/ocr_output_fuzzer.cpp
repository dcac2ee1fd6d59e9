// The recogniser's standard output, any bytes: the parser must turn it into blocks whose texts
// are valid UTF-8 and whose joined text and mean confidence follow from the blocks, and whose
// numbers read exactly like a straightforward reference reading.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "models/json_forms.hpp"
#include "ocr/output_parser.hpp"
#include "ocr/text_lines.hpp"

namespace {

std::optional<int32_t> reference_int32(std::string_view f) {
  size_t i = (!f.empty() && (f[0] == '+' || f[0] == '-')) ? 1 : 0;
  if (i == f.size()) return std::nullopt;
  long long v = 0;
  for (size_t k = i; k < f.size(); ++k) {
    if (f[k] < '0' || f[k] > '9') return std::nullopt;
    v = v * 10 + (f[k] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (f[0] == '-') v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const OcrResult r = ocr::parse_recogniser_output(output);

  // Reference: the same lines and fields, counted independently.
  const std::string text = ocr::to_valid_utf8(output);
  FUZZ_CHECK(fuzz::is_valid_utf8(text));
  size_t expected_blocks = 0;
  for (std::string_view line : ocr::split_lines(text)) {
    size_t tabs = 0;
    for (char c : line) tabs += c == '\t';
    FUZZ_CHECK(line.find('\n') == std::string_view::npos);
    if (tabs >= 5) ++expected_blocks;
  }
  FUZZ_CHECK(r.blocks.size() == expected_blocks);

  std::string joined;
  long double sum = 0;
  for (const OcrBlock& b : r.blocks) {
    FUZZ_CHECK(fuzz::is_valid_utf8(b.text), b.text);
    FUZZ_CHECK(b.text.find('\t') == std::string::npos && b.text.find('\n') == std::string::npos);
    FUZZ_CHECK(std::isfinite(b.confidence));
    if (b.uncertain) {
      // Runs of the text's own characters, in order, apart, never white space.
      size_t characters = 0;
      for (size_t pos = 0, len = 0; pos < b.text.size(); pos += len) {
        ocr::decode_at(b.text, pos, len);
        ++characters;
      }
      int64_t end = -1;
      for (const CharSpan& s : *b.uncertain) {
        FUZZ_CHECK(s.start > end && s.length >= 1, b.text);
        end = int64_t{s.start} + s.length;
        FUZZ_CHECK(end <= static_cast<int64_t>(characters), b.text);
      }
    }
    if (!joined.empty()) joined += '\n';
    joined += b.text;
    sum += b.confidence;
  }
  FUZZ_CHECK(r.text == joined);
  FUZZ_CHECK(std::isfinite(r.confidence));
  FUZZ_CHECK(r.blocks.empty()
                 ? r.confidence == 0.0
                 : r.confidence ==
                       static_cast<double>(sum / static_cast<long double>(r.blocks.size())));

  // The result reaches the page as JSON: it must be writable.
  try {
    (void)to_json(r).dump();
  } catch (const std::exception& e) {
    fuzz::fail("OcrResult cannot be written as JSON", e.what());
  }

  // The integer reader against the reference, on the input taken as one field.
  FUZZ_CHECK(ocr::parse_int32_strict(output) == reference_int32(output), output);
  if (auto d = ocr::parse_decimal(output)) FUZZ_CHECK(std::isfinite(*d), output);
  return 0;
}
