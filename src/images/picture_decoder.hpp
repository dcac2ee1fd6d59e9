#pragma once
// Decoding pictures from outside into their thumbnail (and, for a picture over the pixel
// limits, a smaller copy that is kept instead) in the picture helper program (tools/picture),
// a child process under a time and an address-space limit: a picture that is slow or costly to
// decode (a progressive JPEG with thousands of scans, a decoder bug) ends that child, never
// this process, and only the command that brought it waits for it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "images/image_format.hpp"
#include "images/picture_header.hpp"
#include "util/child_process.hpp"
#include "util/result.hpp"
#include "util/temp_file.hpp"

namespace images {

// 1.5 GiB of address space; none in sanitizer builds (util::address_space_limit).
inline constexpr uint64_t kDecoderMemory = util::address_space_limit(uint64_t{3} << 29);

// What decoding one picture may take. A 50-megapixel photo decodes in about a second and a few
// hundred megabytes (kMaxDecodePixels of PNG: about 700 MB); the limits leave room for slow
// machines and refuse what would otherwise stall the command.
struct DecoderLimits {
  std::chrono::milliseconds time{std::chrono::seconds(20)};
  uint64_t memory = kDecoderMemory;  // address space, bytes (1.5 GiB); 0: none
};

struct PictureDecoder {
  std::filesystem::path program;  // absolute path of zennick-picture
  DecoderLimits limits;
};

struct Thumbnail {
  std::vector<uint8_t> bytes;  // JPEG, or PNG when the picture has transparency
  Format format = Format::Jpeg;
  int width = 0;
  int height = 0;
};

struct DecodedPicture {
  Thumbnail thumbnail;
  // Present when the picture was over the limits: the copy within them, upright, to keep
  // instead of the bytes that came in.
  std::optional<Thumbnail> smaller_copy;
};

struct DecodeFailure {
  enum class Kind {
    Refused,     // the picture does not decode, or is too large to; text says which
    OverLimit,   // the helper was ended at the time or memory limit
    NotStarted,  // the helper could not be started or answered nonsense
  } kind = Kind::Refused;
  std::string text;  // person-facing Chinese
};

// Shared by the helpers that work on a picture (decoding, scanning): the failure to hand the
// picture over in a temporary file, and a helper's own refusal as its error output says it
// (valid UTF-8, at most 2000 bytes, `fallback` when it said nothing).
DecodeFailure temp_file_failure(const util::TempFileError& e);
DecodeFailure helper_refusal(const util::ChildOutput& child, const char* fallback);

// Decodes `bytes` (PNG, JPEG or WebP, at most kMaxImageBytes) in the helper.
Result<DecodedPicture, DecodeFailure> decode_picture(const PictureDecoder& decoder,
                                                     std::span<const uint8_t> bytes);

// A résumé portrait cut from `bytes` around the box (pixels of the upright picture), narrowed to
// 3:4 about its centre: a PNG of at most kPortraitWidth × kPortraitHeight, made in the helper
// under the same limits as decoding.
Result<Thumbnail, DecodeFailure> decode_portrait(const PictureDecoder& decoder,
                                                 std::span<const uint8_t> bytes, int x, int y,
                                                 int width, int height);

}  // namespace images
