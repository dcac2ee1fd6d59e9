/*
 * Builds the pictures that tests feed to the decoders, and reads results back. Two JPEG makers
 * write the format by hand: a shared header, then entropy-coded bits packed by a bit writer, then
 * the end marker, so a large picture costs very few bytes. Others encode seeded noise through
 * gdk-pixbuf or rewrite the size a PNG declares. The remaining helpers decode a picture's size and
 * format, split data URLs and search files for given bytes.
 */
#include "support/pictures.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "util/base64.hpp"

namespace testing_support {

std::string as_base64(const std::vector<uint8_t>& bytes) {
  return util::base64::encode(bytes);
}

images::PictureDecoder picture_decoder(images::DecoderLimits limits) {
  return {build_dir() / "zennick-picture", limits};
}

images::Scanner scanner() {
  return {build_dir() / "zennick-scan", {}};
}

namespace {

// Entropy-coded data, most significant bit first, with a zero byte stuffed after each FF.
class BitWriter {
 public:
  // Writes the lowest `count` bits of `bits`, highest first: put(1, 2) writes 0, then 1. A count
  // of 0 writes nothing.
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ == 8) flush_byte();
    }
  }
  // Pads the last byte with ones, as the format asks.
  std::vector<uint8_t> finish() {
    while (filled_ != 0) put(1, 1);
    // The buffer is moved out, so a writer serves for one stream. Padding went through put, so a
    // last byte that became FF has its zero after it as well.
    return std::move(out_);
  }

 private:
  void flush_byte() {
    out_.push_back(byte_);
    // In entropy-coded data an FF would start a marker; the zero tells the decoder that it is
    // data.
    if (byte_ == 0xff) out_.push_back(0x00);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t> out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

// The length field counts its own two bytes but not the marker: a body of 65 bytes gives 67,
// written 00 43. It has 16 bits, so a body may hold at most 65533 bytes.
void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
  const size_t length = body.size() + 2;
  out.insert(out.end(), {0xff, marker, static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length & 0xff)});
  out.insert(out.end(), body.begin(), body.end());
}

// SOI, a quantisation table of ones, the frame header of one grey component, and the Huffman
// tables: class 0 (DC) holds category 0 alone (code "0"); class 1 (AC) holds `ac_symbols`, all
// codes `ac_bits` long, counting up from zero (a code of all ones is not allowed).
std::vector<uint8_t> grey_jpeg_head(uint8_t frame, int width, int height,
                                    const std::vector<uint8_t>& ac_symbols, int ac_bits) {
  std::vector<uint8_t> out = {0xff, 0xd8};
  // One byte for precision and table number, then 64 divisors of 1.
  std::vector<uint8_t> dqt(65, 1);
  dqt[0] = 0;
  segment(out, 0xdb, dqt);
  // Eight bits per sample, then height before width, each in two bytes: a height of 300 is written
  // 1, 44. Sizes above 65535 do not fit.
  segment(out, frame,
          {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height & 0xff),
           static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xff), 1, 1, 0x11, 0});
  // A table is its class and number, sixteen counts of codes by length, then the symbols. Here
  // there is one code of length 1, and its symbol is 0.
  std::vector<uint8_t> dht = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  dht.push_back(0x10);
  for (int length = 1; length <= 16; ++length) {
    // All the symbols are counted under one length. Two symbols at length 2 get the codes 00 and
    // 01.
    dht.push_back(length == ac_bits ? static_cast<uint8_t>(ac_symbols.size()) : 0);
  }
  dht.insert(dht.end(), ac_symbols.begin(), ac_symbols.end());
  segment(out, 0xc4, dht);
  return out;
}

// The scan header names component 1, its tables and the coefficient range `ss` to `se`. The data
// follows outside the segment and is not in its length, so it must already be stuffed and padded.
void scan(std::vector<uint8_t>& out, uint8_t ss, uint8_t se, const std::vector<uint8_t>& data) {
  segment(out, 0xda, {1, 1, 0x00, ss, se, 0x00});
  out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::vector<uint8_t> flat_grey_jpeg(int width, int height) {
  // Every block: DC difference of category 0, then end of block (each a 1-bit code).
  std::vector<uint8_t> out = grey_jpeg_head(0xc0, width, height, {0x00}, 1);
  // Partly filled blocks count as whole ones: a width of 17 needs (17 + 7) / 8 = 3 blocks.
  const int64_t blocks = int64_t{(width + 7) / 8} * ((height + 7) / 8);
  BitWriter bits;
  // The two 1-bit codes are both 0, so four blocks fit in a byte, and 64 by 64 pixels take 16
  // bytes.
  for (int64_t i = 0; i < blocks; ++i) bits.put(0, 2);
  scan(out, 0, 63, bits.finish());
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

// A progressive JPEG (frame marker C2) whose AC scan is repeated `ac_scans` times. At side 1024
// each repeat adds 12 bytes, 10 of header and 2 of data, yet covers 16384 blocks.
std::vector<uint8_t> scan_bomb_jpeg(int side, int ac_scans) {
  // AC symbols: EOB runs of class 13 and 14 (codes "00" and "01").
  std::vector<uint8_t> out = grey_jpeg_head(0xc2, side, side, {0xd0, 0xe0}, 2);
  const int64_t blocks = int64_t{(side + 7) / 8} * ((side + 7) / 8);
  BitWriter dc;
  for (int64_t i = 0; i < blocks; ++i) dc.put(0, 1);
  scan(out, 0, 0, dc.finish());
  // One AC scan that ends every block at once, in runs of at most 32767 blocks.
  BitWriter ac;
  for (int64_t left = blocks; left > 0;) {
    // An end-of-block run of class r covers 2^r to 2^(r+1) - 1 blocks: class 13 from 8192 to
    // 16383, class 14 from 16384 to 32767.
    const int64_t run = std::min<int64_t>(left, 32767);
    const int r = run >= 16384 ? 14 : 13;
    // Shorter runs would need symbols the table does not hold. Side 2048 has 65536 blocks, which
    // leaves a last run of 2 and throws; side 1024 has 16384 and fits in one run.
    if (run < 8192) throw std::runtime_error("scan_bomb_jpeg: pick a side with whole runs");
    ac.put(r == 14 ? 1 : 0, 2);
    // The code is followed by r bits giving the run's excess over 2^r: for 20000 blocks, 3616 in
    // 14 bits.
    ac.put(static_cast<uint32_t>(run - (int64_t{1} << r)), r);
    left -= run;
  }
  const std::vector<uint8_t> ac_data = ac.finish();
  for (int i = 0; i < ac_scans; ++i) scan(out, 1, 63, ac_data);
  out.insert(out.end(), {0xff, 0xd9});
  return out;
}

// The same seed and size give the same pixels. Noise hardly compresses, so the encoded size grows
// with the area.
std::vector<uint8_t> make_picture(int width, int height, const std::string& format, uint32_t seed,
                                  bool alpha) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
  if (!pixbuf) throw std::runtime_error("gdk_pixbuf_new failed");
  std::mt19937 rng(seed);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows may be padded, so the row offset uses the stride, not width times channels.
      guchar* p = pixels + y * stride + x * channels;
      for (int c = 0; c < channels; ++c) p[c] = static_cast<guchar>(rng() & 0xff);
      // Replaces the random alpha with a ramp from 0 at the left edge to 255 at the right: width 5
      // gives 127 at x = 2. The max keeps a width of 1 from dividing by zero.
      if (alpha) p[3] = static_cast<guchar>(x * 255 / std::max(1, width - 1));
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format.c_str(), &error, nullptr);
  // Released before the check, so the failing path does not leak it.
  g_object_unref(pixbuf);
  if (!ok) {
    std::string text = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("encoding " + format + ": " + text);
  }
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(buffer),
                           reinterpret_cast<uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

namespace {
// The CRC that PNG uses, one bit at a time. `0u - (c & 1u)` is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch.
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}
// Overwrites four bytes, highest first: 640 becomes 00 00 02 80. The vector must already reach
// `at` + 4.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
}  // namespace

// Works on its own copy and leaves the pixel data alone, so the header can claim a size the data
// does not have. The input must be a PNG with its IHDR first.
std::vector<uint8_t> png_declaring(std::vector<uint8_t> png, int width, int height) {
  // IHDR: length at 8, type at 12, width at 16, height at 20, CRC over type and data at 29.
  put_be32(png, 16, static_cast<uint32_t>(width));
  put_be32(png, 20, static_cast<uint32_t>(height));
  // Comes last, because the checksum covers the sizes just written: 4 bytes of type and 13 of
  // data, from 12 up to 29.
  put_be32(png, 29, crc32(png.data() + 12, 17));
  return png;
}

PictureInfo decode_info(const std::vector<uint8_t>& bytes) {
  PictureInfo info;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // The loader is closed even after a failed write, as gdk-pixbuf requires before the last
  // reference goes. If either step fails, the default PictureInfo is returned.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (written && closed) {
    // The pixbuf belongs to the loader and is not released here; the format name below is a copy
    // and is.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      info.width = gdk_pixbuf_get_width(p);
      info.height = gdk_pixbuf_get_height(p);
      if (GdkPixbufFormat* f = gdk_pixbuf_loader_get_format(loader)) {
        gchar* name = gdk_pixbuf_format_get_name(f);
        info.format = name;
        g_free(name);
      }
    }
  }
  g_object_unref(loader);
  return info;
}

DataUrl parse_data_url(const std::string& url) {
  DataUrl out;
  const std::string marker = ";base64,";
  const auto at = url.find(marker);
  if (url.rfind("data:", 0) != 0 || at == std::string::npos) return out;
  // For "data:image/png;base64,..." the marker is found at 14, and the 9 characters from 5 are
  // "image/png".
  out.mime = url.substr(5, at - 5);
  auto decoded = util::base64::decode(std::string_view(url).substr(at + marker.size()));
  // Bad base64 leaves the bytes empty but keeps the type; a URL of another form leaves both at
  // their defaults.
  if (decoded) out.bytes = std::move(decoded.value());
  return out;
}

// Accepts a file or a folder, which it searches at every depth, stopping at the first match. A
// path that does not exist throws instead of passing for "not found".
bool occurs_under(const std::string& path, const std::vector<uint8_t>& needle) {
  namespace fs = std::filesystem;
  auto in_file = [&](const fs::path& p) {
    const std::string content = slurp(p);
    return std::search(content.begin(), content.end(), needle.begin(), needle.end(),
                       [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }) !=
           content.end();
  };
  if (fs::is_regular_file(path)) return in_file(path);
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file() && in_file(entry.path())) return true;
  }
  return false;
}

}  // namespace testing_support
