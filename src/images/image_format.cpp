/*
 * Tells a picture's format from its leading bytes and maps it to a MIME type and a loader name;
 * bytes matching none of the signatures give nothing.
 */
#include "images/image_format.hpp"

#include <algorithm>
#include <array>

namespace images {
namespace {

bool starts_with(std::span<const uint8_t> bytes, size_t at, std::string_view magic) {
  // The length test comes first, so short or empty input is refused without reading past its end.
  // The cast is needed where char is signed: \x89 would be negative there and never equal 137.
  return bytes.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

}  // namespace

std::optional<Format> sniff_format(std::span<const uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
  if (starts_with(bytes, 0, "\xff\xd8\xff"sv)) return Format::Jpeg;
  // Bytes 4 to 7 hold the RIFF size and are skipped, so a WebP needs at least 12 bytes.
  if (starts_with(bytes, 0, "RIFF"sv) && starts_with(bytes, 8, "WEBP"sv)) return Format::Webp;
  return std::nullopt;
}

std::string_view mime_type(Format f) {
  switch (f) {
    case Format::Png: return "image/png";
    case Format::Jpeg: return "image/jpeg";
    case Format::Webp: return "image/webp";
  }
  return "application/octet-stream";
}

const char* loader_name(Format f) {
  switch (f) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpeg";
    case Format::Webp: return "webp";
  }
  return "";
}

}  // namespace images
