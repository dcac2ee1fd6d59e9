#include "images/shown_frame.hpp"

#include <algorithm>
#include <iterator>
#include <optional>

#include "images/image_format.hpp"
#include "images/picture_header.hpp"

namespace images {
namespace {

// Bounded big- or little-endian reads: every offset is checked against the span first.
struct Bytes {
  std::span<const uint8_t> data;
  bool little = false;

  std::optional<uint16_t> u16(size_t at) const {
    if (at > data.size() || data.size() - at < 2) return std::nullopt;
    return little ? static_cast<uint16_t>(data[at] | data[at + 1] << 8)
                  : static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
  }
  std::optional<uint32_t> u32(size_t at) const {
    auto hi = u16(little ? at + 2 : at);
    auto lo = u16(little ? at : at + 2);
    if (!hi || !lo) return std::nullopt;
    return static_cast<uint32_t>(*hi) << 16 | *lo;
  }
};

// The Orientation tag (0x0112) of IFD0 in a TIFF structure, or none.
std::optional<int> tiff_orientation(std::span<const uint8_t> tiff) {
  Bytes b{tiff};
  if (tiff.size() < 8) return std::nullopt;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    b.little = true;
  } else if (!(tiff[0] == 'M' && tiff[1] == 'M')) {
    return std::nullopt;
  }
  auto ifd = b.u32(4);
  if (!ifd) return std::nullopt;
  auto count = b.u16(*ifd);
  if (!count) return std::nullopt;
  for (uint32_t i = 0; i < *count; ++i) {
    const size_t entry = size_t{*ifd} + 2 + size_t{i} * 12;
    auto tag = b.u16(entry);
    if (!tag) return std::nullopt;
    if (*tag != 0x0112) continue;
    auto value = b.u16(entry + 8);
    if (!value || *value < 1 || *value > 8) return std::nullopt;
    return *value;
  }
  return std::nullopt;
}

// A JPEG's EXIF orientation: the first APP1 "Exif" segment before the first scan.
// Hand-written (a few bounded reads) because the core links no image library: pictures are
// only decoded in the picture helper program.
std::optional<int> jpeg_orientation(std::span<const uint8_t> jpeg) {
  Bytes b{jpeg};
  size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size()) {
    if (jpeg[at] != 0xFF) return std::nullopt;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan or end: no EXIF before
    auto length = b.u16(at + 2);
    if (!length || *length < 2 || at + 2 + *length > jpeg.size()) return std::nullopt;
    const auto body = jpeg.subspan(at + 4, *length - 2u);
    static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && body.size() >= sizeof kExif &&
        std::equal(std::begin(kExif), std::end(kExif), body.begin())) {
      return tiff_orientation(body.subspan(sizeof kExif));
    }
    at += 2 + *length;
  }
  return std::nullopt;
}

}  // namespace

Result<StoredFrame> read_stored_frame(std::span<const uint8_t> bytes) {
  const auto format = sniff_format(bytes);
  if (!format) return Error{"not a PNG, JPEG or WebP picture"};
  auto size = read_header(bytes, *format);
  if (!size) return Error{"the picture's header does not parse"};
  StoredFrame frame{size.value().width, size.value().height, 1};
  if (*format == Format::Jpeg) frame.orientation = jpeg_orientation(bytes).value_or(1);
  return frame;
}

}  // namespace images
