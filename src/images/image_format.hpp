#pragma once
// What kind of picture some bytes hold, told from their first bytes, and the limits every stored
// picture keeps. Only PNG, JPEG and WebP are accepted: the decoder is never asked to guess.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace images {

enum class Format { Png, Jpeg, Webp };

inline constexpr size_t kMaxImageBytes = 20u * 1024u * 1024u;
// Every stored picture is within these. One that declares more is decoded to a smaller copy
// within them (images/picture_header.hpp, plan_decode), which is kept instead.
inline constexpr int kMaxSide = 20000;
inline constexpr int64_t kMaxPixels = 50'000'000;
// A PNG or WebP is decoded whole before it is scaled down, so it may declare at most this many
// pixels (a 108-megapixel phone photo fits; 4 bytes each): more is refused from the header.
inline constexpr int64_t kMaxDecodePixels = 120'000'000;
// Longest side of a thumbnail.
inline constexpr int kThumbnailSide = 320;
// A résumé's portrait: 3:4, at most this size in pixels (about 300 dpi at 30 × 40 mm).
inline constexpr int kPortraitWidth = 360;
inline constexpr int kPortraitHeight = 480;

std::optional<Format> sniff_format(std::span<const uint8_t> bytes);
std::string_view mime_type(Format f);
// The name of the image library's loader for the format.
const char* loader_name(Format f);

}  // namespace images
