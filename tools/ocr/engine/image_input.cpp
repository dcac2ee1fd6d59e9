#include "image_input.hpp"

#include <fcntl.h>
#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zennick_ocr {
namespace {

// A compressed image larger than this is not a photo of a document.
constexpr off_t kMaxFileBytes = 256LL * 1024 * 1024;

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_large(long long w, long long h) {
  return "image too large: " + std::to_string(w) + "x" + std::to_string(h) + " pixels";
}

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// decode_jpeg. Warnings (a file cut short, a bad marker) are counted.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf escape;
  int warnings = 0;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

void jpeg_message(j_common_ptr info, int level) {
  if (level < 0) ++reinterpret_cast<JpegErrors*>(info->err)->warnings;
}

// Decodes into `bgr`; false on a fatal error or a file this path leaves to Leptonica. Every
// object it changes after setjmp belongs to the caller, whose values a jump back keeps.
bool run_jpeg(jpeg_decompress_struct* info, JpegErrors* errors,
              const std::vector<unsigned char>* bytes, cv::Mat* bgr) {
  if (setjmp(errors->escape) != 0) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, bytes->data(), static_cast<unsigned long>(bytes->size()));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
      static_cast<long long>(info->image_width) * info->image_height > kMaxPixels ||
      (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_GRAYSCALE &&
       info->jpeg_color_space != JCS_RGB)) {
    return false;
  }
  info->out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(info);
  bgr->create(static_cast<int>(info->output_height), static_cast<int>(info->output_width), CV_8UC3);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = bgr->ptr<uchar>(static_cast<int>(info->output_scanline));
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

// A JPEG decoded by libjpeg straight into OpenCV's BGR order, or an empty Mat when the file
// is anything but a clean JPEG libjpeg converts to BGR itself (CMYK, damaged data): those take
// Leptonica's path as before. Photos are nearly always JPEGs, and Leptonica's path went through
// a 32-bit copy of the whole picture and a conversion pixel by pixel.
cv::Mat decode_jpeg(const std::vector<unsigned char>& bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return {};
  jpeg_decompress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_fail;
  errors.manager.emit_message = jpeg_message;
  cv::Mat bgr;
  const bool decoded = run_jpeg(&info, &errors, &bytes, &bgr);
  jpeg_destroy_decompress(&info);
  if (!decoded || errors.warnings > 0) return {};
  return bgr;
}

}  // namespace

// Hand-written because Leptonica's GIF header reader decodes the whole image (a small file
// can declare 40000x40000 pixels), and giflib sizes each frame from its own descriptor, so
// every frame is checked, not only the screen.
bool gif_dimensions(const unsigned char* d, size_t size, long long& width, long long& height) {
  if (size < 13 || std::memcmp(d, "GIF", 3) != 0) return false;
  auto u16 = [&](size_t at) { return static_cast<long long>(d[at] | (d[at + 1] << 8)); };
  width = u16(6);
  height = u16(8);
  size_t pos = 13;
  if (d[10] & 0x80) pos += 3u * (1u << ((d[10] & 7) + 1));  // global colour table
  auto skip_sub_blocks = [&] {
    while (pos < size && d[pos] != 0) pos += 1u + d[pos];
    ++pos;
  };
  while (pos < size) {
    const unsigned char block = d[pos];
    if (block == 0x3B) return true;  // trailer
    if (block == 0x21) {             // extension: label, then data sub-blocks
      pos += 2;
      skip_sub_blocks();
    } else if (block == 0x2C) {  // image descriptor
      if (pos + 10 > size) return false;
      const long long w = u16(pos + 5), h = u16(pos + 7);
      if (w * h > width * height) width = w, height = h;
      const unsigned char flags = d[pos + 9];
      pos += 10;
      if (flags & 0x80) pos += 3u * (1u << ((flags & 7) + 1));  // local colour table
      ++pos;                                                    // LZW minimum code size
      skip_sub_blocks();
    } else {
      return false;
    }
  }
  return true;  // cut short after the frames seen: the decoder reports the rest
}

std::variant<cv::Mat, ImageError> read_image(const char* path) {
  // Non-blocking, so that a FIFO put in a file's place cannot hold the program up.
  FdCloser file{::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return ImageError{std::string("cannot open image: ") + std::strerror(errno)};
  struct stat st {};
  if (::fstat(file.fd, &st) != 0)
    return ImageError{std::string("cannot open image: ") + std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return ImageError{"cannot open image: not a regular file"};
  if (st.st_size > kMaxFileBytes) return ImageError{"image file too large"};
  std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
  size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ImageError{std::string("cannot read image: ") + std::strerror(errno)};
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  bytes.resize(have);

  setMsgSeverity(L_SEVERITY_NONE);  // our own message replaces Leptonica's
  long long w = 0, h = 0;
  if (gif_dimensions(bytes.data(), bytes.size(), w, h)) {
    if (w * h > kMaxPixels) return ImageError{too_large(w, h)};
  } else {
    l_int32 format = 0, pw = 0, ph = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &pw, &ph, &bps, &spp, &cmap) == 0 &&
        static_cast<long long>(pw) * ph > kMaxPixels) {
      return ImageError{too_large(pw, ph)};
    }
  }
  if (cv::Mat bgr = decode_jpeg(bytes); !bgr.empty()) return bgr;
  PixPtr pix(pixReadMem(bytes.data(), bytes.size()));
  if (!pix) {
    return ImageError{"cannot load image: not a readable PNG, JPEG, TIFF, BMP, GIF or WebP file"};
  }
  w = pixGetWidth(pix.get());
  h = pixGetHeight(pix.get());
  if (w * h > kMaxPixels) return ImageError{too_large(w, h)};
  PixPtr rgb(pixConvertTo32(pix.get()));
  if (!rgb) return ImageError{"cannot convert image"};
  pix.reset();
  cv::Mat bgr(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
  const l_uint32* data = pixGetData(rgb.get());
  const l_int32 wpl = pixGetWpl(rgb.get());
  for (int y = 0; y < bgr.rows; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    auto* out = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      l_int32 r, g, b;
      extractRGBValues(line[x], &r, &g, &b);
      out[x] = cv::Vec3b(static_cast<uchar>(b), static_cast<uchar>(g), static_cast<uchar>(r));
    }
  }
  return bgr;
}

bool write_png(const char* path, const cv::Mat& bgr) {
  // Through Leptonica, which reads the images already: OpenCV's image codecs would bring a
  // hundred more shared libraries into every start of the program.
  PixPtr pix(pixCreate(bgr.cols, bgr.rows, 32));
  if (!pix || bgr.type() != CV_8UC3) return false;
  l_uint32* data = pixGetData(pix.get());
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* in = bgr.ptr<cv::Vec3b>(y);
    l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < bgr.cols; ++x) composeRGBPixel(in[x][2], in[x][1], in[x][0], line + x);
  }
  return pixWrite(path, pix.get(), IFF_PNG) == 0;
}

}  // namespace zennick_ocr
