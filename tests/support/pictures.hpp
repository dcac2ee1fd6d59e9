#pragma once
// Pictures made on the spot for tests: noisy pixels (so they do not compress to nothing and
// every picture's bytes are distinct), encoded with gdk-pixbuf.
#include <cstdint>
#include <string>
#include <vector>

#include "images/picture_decoder.hpp"
#include "images/scan_maker.hpp"

namespace testing_support {

// Bytes as a command argument carries them: base64 text.
std::string as_base64(const std::vector<uint8_t>& bytes);

// The built picture helper (build/zennick-picture) with `limits`.
images::PictureDecoder picture_decoder(images::DecoderLimits limits = {});
// The built scan helper (build/zennick-scan) with the default limits.
images::Scanner scanner();

// `format`: "png", "jpeg" or "webp". `alpha` adds a transparency channel (png, webp).
std::vector<uint8_t> make_picture(int width, int height, const std::string& format,
                                  uint32_t seed = 1, bool alpha = false);

// A grey baseline JPEG of one flat colour, written by hand so that a picture of a hundred
// megapixels takes a few hundred kilobytes and no time to make.
std::vector<uint8_t> flat_grey_jpeg(int width, int height);

// A valid progressive grey JPEG `side`×`side` whose one AC scan is repeated `ac_scans` times:
// each repeat is a few dozen bytes, and a decoder that shows each scan as it arrives redraws
// the whole picture for every one of them.
std::vector<uint8_t> scan_bomb_jpeg(int side, int ac_scans);

// A PNG whose header (checksum included) is rewritten to declare `width`×`height`.
std::vector<uint8_t> png_declaring(std::vector<uint8_t> png, int width, int height);

struct PictureInfo {
  int width = 0;
  int height = 0;
  std::string format;  // gdk-pixbuf's name: "png", "jpeg", "webp"; empty when it does not decode
};
PictureInfo decode_info(const std::vector<uint8_t>& bytes);

// The bytes of a "data:<mime>;base64,<...>" URL and its mime type.
struct DataUrl {
  std::string mime;
  std::vector<uint8_t> bytes;
};
DataUrl parse_data_url(const std::string& url);

// Whether `needle` occurs anywhere in the file or in any file below the folder.
bool occurs_under(const std::string& path, const std::vector<uint8_t>& needle);

}  // namespace testing_support
