#include "images/picture_checks.hpp"

#include <string>

namespace images {

Result<CheckedPicture, PictureError> check_picture(std::span<const uint8_t> bytes) {
  if (bytes.size() > kMaxImageBytes) {
    return PictureError{Refusal::TooLarge,
                        "图片超过 " + std::to_string(kMaxImageBytes / (1024 * 1024)) + " MB"};
  }
  const auto format = sniff_format(bytes);
  if (!format) return PictureError{Refusal::NotAnImage, "不是 PNG、JPEG 或 WebP 图片"};
  auto dims = read_dimensions(bytes, *format);
  if (!dims) return PictureError{Refusal::Damaged, std::move(dims).error().text};
  const Dimensions d = dims.value();
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxSide || d.height > kMaxSide ||
      static_cast<int64_t>(d.width) * d.height > kMaxPixels) {
    return PictureError{Refusal::Oversized, "图片尺寸过大: " + std::to_string(d.width) + "×" +
                                                std::to_string(d.height) + "（最多 " +
                                                std::to_string(kMaxPixels / 1'000'000) +
                                                " 百万像素，每边不超过 " +
                                                std::to_string(kMaxSide) + "）"};
  }
  return CheckedPicture{*format, d};
}

}  // namespace images
