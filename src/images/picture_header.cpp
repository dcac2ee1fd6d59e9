#include "images/picture_header.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace images {
namespace {

uint32_t be16(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 8 | b[at + 1];
}
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return be16(b, at) << 16 | be16(b, at + 2);
}
uint32_t le16(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at + 1]} << 8 | b[at];
}
uint32_t le24(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at + 2]} << 16 | le16(b, at);
}
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at + 3]} << 24 | le24(b, at);
}

bool tag_is(std::span<const uint8_t> b, size_t at, std::string_view tag) {
  if (b.size() < at + tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (b[at + i] != static_cast<uint8_t>(tag[i])) return false;
  }
  return true;
}

Result<Dimensions> dimensions(uint32_t w, uint32_t h) {
  // Both fit an int (the formats allow up to 2^31 - 1 for PNG, 2^16 - 1 or 2^24 for the rest).
  if (w == 0 || h == 0) return Error{"zero width or height"};
  if (w > 0x7fffffffu || h > 0x7fffffffu) return Error{"width or height out of range"};
  return Dimensions{static_cast<int>(w), static_cast<int>(h)};
}

Result<Dimensions> png_header(std::span<const uint8_t> b) {
  // Signature (8), then the first chunk: length 13, "IHDR", width, height.
  if (b.size() < 24) return Error{"PNG header cut off"};
  if (be32(b, 8) != 13 || !tag_is(b, 12, "IHDR")) return Error{"PNG without IHDR first"};
  return dimensions(be32(b, 16), be32(b, 20));
}

bool is_frame_header(uint8_t marker) {
  // SOF0–SOF15 are C0–CF but for C4 (DHT), C8 (JPG) and CC (DAC).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

Result<Dimensions> jpeg_header(std::span<const uint8_t> b) {
  size_t at = 2;  // after SOI
  for (;;) {
    // A marker: one or more FF fill bytes, then the code.
    if (at >= b.size() || b[at] != 0xff) return Error{"JPEG marker expected"};
    while (at < b.size() && b[at] == 0xff) ++at;
    if (at >= b.size()) return Error{"JPEG header cut off"};
    const uint8_t marker = b[at++];
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    if (marker == 0xd8 || marker == 0xd9 || marker == 0xda || marker == 0x00) {
      return Error{"JPEG without a frame header before its data"};
    }
    if (at + 2 > b.size()) return Error{"JPEG header cut off"};
    const size_t length = be16(b, at);
    if (length < 2) return Error{"JPEG segment length below 2"};
    if (is_frame_header(marker)) {
      // Length, precision, height, width, component count.
      if (length < 8 || at + 8 > b.size()) return Error{"JPEG frame header cut off"};
      // A height of 0 defers it to a DNL marker after the first scan: not accepted here.
      return dimensions(be16(b, at + 5), be16(b, at + 3));
    }
    at += length;
  }
}

Result<Dimensions> webp_header(std::span<const uint8_t> b) {
  // RIFF, size, WEBP, then the first chunk's tag and size at 12 and its data at 20.
  if (b.size() < 30) return Error{"WebP header cut off"};
  if (tag_is(b, 12, "VP8X")) {
    // Flags (1), reserved (3), canvas width - 1 (24 bits), canvas height - 1 (24 bits).
    return dimensions(le24(b, 24) + 1, le24(b, 27) + 1);
  }
  if (tag_is(b, 12, "VP8 ")) {
    // Frame tag (3), start code 9D 01 2A, then 14-bit width and height (2 bits of scale each).
    if (b.size() < 30) return Error{"WebP frame cut off"};
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return Error{"WebP start code missing"};
    if (b[20] & 1) return Error{"WebP first frame is not a key frame"};
    return dimensions(le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff);
  }
  if (tag_is(b, 12, "VP8L")) {
    // Signature 2F, then width - 1 and height - 1 in 14 bits each, least significant first.
    if (b.size() < 25) return Error{"WebP lossless header cut off"};
    if (b[20] != 0x2f) return Error{"WebP lossless signature missing"};
    const uint32_t bits = le32(b, 21);
    return dimensions((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1);
  }
  return Error{"WebP without VP8X, VP8 or VP8L first"};
}

Dimensions fitted_within_limits(Dimensions d) {
  double scale = 1.0;
  const int longest = std::max(d.width, d.height);
  if (longest > kMaxSide) scale = static_cast<double>(kMaxSide) / longest;
  const double pixels = static_cast<double>(d.width) * d.height * scale * scale;
  if (pixels > static_cast<double>(kMaxPixels)) {
    scale *= std::sqrt(static_cast<double>(kMaxPixels) / pixels);
  }
  // Rounded down, so the result never passes a limit.
  return {std::max(1, static_cast<int>(d.width * scale)),
          std::max(1, static_cast<int>(d.height * scale))};
}

}  // namespace

Result<Dimensions> read_header(std::span<const uint8_t> bytes, Format format) {
  if (sniff_format(bytes) != format) return Error{"the bytes are not of the named format"};
  switch (format) {
    case Format::Png: return png_header(bytes);
    case Format::Jpeg: return jpeg_header(bytes);
    case Format::Webp: return webp_header(bytes);
  }
  return Error{"unknown format"};
}

bool within_limits(Dimensions d) {
  return d.width > 0 && d.height > 0 && d.width <= kMaxSide && d.height <= kMaxSide &&
         static_cast<int64_t>(d.width) * d.height <= kMaxPixels;
}

std::string oversized_text(Dimensions d) {
  return "图片尺寸过大: " + std::to_string(d.width) + "×" + std::to_string(d.height) + "（最多 " +
         std::to_string(kMaxPixels / 1'000'000) + " 百万像素，每边不超过 " +
         std::to_string(kMaxSide) + "）";
}

Result<DecodePlan> plan_decode(Format format, Dimensions declared) {
  if (declared.width <= 0 || declared.height <= 0) return Error{oversized_text(declared)};
  if (within_limits(declared)) return DecodePlan{declared, declared};
  if (format == Format::Jpeg) {
    for (int denominator : {2, 4, 8}) {
      const Dimensions scaled{(declared.width + denominator - 1) / denominator,
                              (declared.height + denominator - 1) / denominator};
      if (within_limits(scaled)) return DecodePlan{declared, scaled};
    }
    return Error{oversized_text(declared)};
  }
  if (static_cast<int64_t>(declared.width) * declared.height > kMaxDecodePixels) {
    return Error{oversized_text(declared)};
  }
  return DecodePlan{declared, fitted_within_limits(declared)};
}

}  // namespace images
