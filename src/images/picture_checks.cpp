/*
 * Judges a picture from the outside in, byte count first, then its first bytes, then the
 * dimensions its header declares, so the first failure decides the refusal.
 */
#include "images/picture_checks.hpp"

#include <string>

namespace images {

std::optional<PictureError> check_bytes(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxImageBytes) {
    return PictureError{Refusal::TooLarge,
                        "图片超过 " + std::to_string(kMaxImageBytes / (1024 * 1024)) + " MB"};
  }
  if (!sniff_format(bytes)) return PictureError{Refusal::NotAnImage, "不是 PNG、JPEG 或 WebP 图片"};
  return std::nullopt;
}

Result<CheckedPicture, PictureError> check_picture(std::span<const uint8_t> bytes) {
  if (auto refused = check_bytes(bytes)) return std::move(*refused);
  // The dereference relies on check_bytes having just found a format in these same bytes.
  const Format format = *sniff_format(bytes);
  auto dims = read_header(bytes, format);
  if (!dims) return PictureError{Refusal::Damaged, "图片无法解码: " + dims.error().text};
  if (!within_limits(dims.value())) {
    return PictureError{Refusal::Oversized, oversized_text(dims.value())};
  }
  return CheckedPicture{format, dims.value()};
}

}  // namespace images
