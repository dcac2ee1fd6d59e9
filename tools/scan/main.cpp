// zennick-scan [--corners X0,Y0,X1,Y1,X2,Y2,X3,Y3] [--rotation 0|90|180|270]
//              [--cover X,Y,W,H]... [--overlay PNG-FILE] [--png] < PICTURE
//
// Reads one stored picture (PNG, JPEG or WebP, at most kMaxImageBytes, within the pixel limits)
// on standard input, turns it upright as its EXIF orientation says, and writes on standard
// output one header line followed by the bytes it announces:
//
//   zennick-scan 1 <found|frame|given> <x0> <y0> <x1> <y1> <x2> <y2> <x3> <y3> <rotation>
//                <scan width> <scan height> <scan bytes> <thumb width> <thumb height> <thumb
//                bytes>\n
//   <scan JPEG><thumbnail JPEG>
//
// The corners are fractions of the upright picture's width and height, clockwise from the
// document's top-left; without --corners they are those of the document found in the frame
// ("found"), or of the frame itself ("frame") when none is. The scan is the picture flattened
// between them and turned clockwise by the rotation, as a JPEG of quality 92, with each --cover
// box (fractions of the turned scan) painted solid black before it is encoded. --overlay lays a
// transparent PNG of the scan's own size over it (the watermark of an exported copy); --png
// encodes the scan as PNG instead of JPEG.
// Exit status 0 on success; otherwise 2 with a person-facing Chinese message on standard error.
// The caller bounds the run's time and memory; nothing here is trusted to end on its own.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "images/image_format.hpp"
#include "images/picture_header.hpp"
#include "pixbuf_program.hpp"
#include "scan.hpp"

namespace {

using zennick_scan::Corners;

constexpr size_t kChunk = 64 * 1024;
constexpr const char* kScanQuality = "92";
constexpr const char* kThumbQuality = "85";

using pixbuf_program::fail;
using pixbuf_program::GErrorPtr;
using pixbuf_program::GPtr;
using pixbuf_program::text_of;

// Standard input, refused once it passes kMaxImageBytes.
std::vector<uint8_t> read_input() {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buf(kChunk);
  for (;;) {
    const ssize_t n = ::read(0, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::string("无法读取图片: ") + std::strerror(errno));
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > images::kMaxImageBytes) {
      fail("图片超过 " + std::to_string(images::kMaxImageBytes / (1024 * 1024)) + " MB");
    }
    bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
  }
  return bytes;
}

std::optional<double> number(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<double> parse_numbers(std::string_view text, size_t count) {
  std::vector<double> values;
  while (!text.empty() && values.size() <= count) {
    const size_t comma = text.find(',');
    auto v = number(text.substr(0, comma));
    if (!v) return {};
    values.push_back(*v);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  if (values.size() != count) return {};
  return values;
}

std::optional<zennick_scan::Cover> parse_cover(std::string_view text) {
  const std::vector<double> v = parse_numbers(text, 4);
  if (v.empty()) return std::nullopt;
  for (double d : v) {
    if (!(d >= 0 && d <= 1)) return std::nullopt;
  }
  return zennick_scan::Cover{v[0], v[1], v[2], v[3]};
}

std::optional<Corners> parse_corners(std::string_view text) {
  std::vector<double> values;
  while (!text.empty() && values.size() <= 8) {
    const size_t comma = text.find(',');
    auto v = number(text.substr(0, comma));
    if (!v) return std::nullopt;
    values.push_back(*v);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  if (values.size() != 8) return std::nullopt;
  Corners c;
  for (size_t i = 0; i < 4; ++i) c[i] = {values[2 * i], values[2 * i + 1]};
  if (!zennick_scan::usable(c)) return std::nullopt;
  return c;
}

// The picture decoded whole, upright as its EXIF orientation says.
GPtr<GdkPixbuf> decode(const std::vector<uint8_t>& bytes, images::Format format,
                       images::Dimensions declared) {
  GError* raw = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(images::loader_name(format), &raw));
  GErrorPtr error(raw);
  if (!loader) fail("图片解码器不可用: " + text_of(error.get(), "no loader"));
  // A size other than the one the header reader found is not decoded (0×0 stops the loader).
  g_signal_connect(loader.get(), "size-prepared",
                   G_CALLBACK(+[](GdkPixbufLoader* l, gint w, gint h, gpointer data) {
                     const auto* d = static_cast<const images::Dimensions*>(data);
                     if (w != d->width || h != d->height) gdk_pixbuf_loader_set_size(l, 0, 0);
                   }),
                   &declared);
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += kChunk) {
    raw = nullptr;
    ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at,
                                 std::min(kChunk, bytes.size() - at), &raw);
    if (!ok) error.reset(raw);
  }
  if (!ok) fail("图片无法解码: " + text_of(error.get(), "unknown error"));
  raw = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &raw);
  error.reset(raw);
  if (!closed) fail("图片无法解码: " + text_of(error.get(), "unknown error"));
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!loaded) fail("图片无法解码: no picture in the data");
  GPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded));
  if (!upright) fail("图片无法解码: orientation");
  return upright;
}

// The pixbuf's pixels as BGR; transparent parts are laid on white, as on paper. A picture without
// transparency is converted where it lies, so the result shares the pixbuf's memory: keep the
// pixbuf until the result is no longer used.
cv::Mat to_bgr(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) {
    fail("图片无法解码: unsupported pixel layout");
  }
  const cv::Mat wrapped(h, w, channels == 4 ? CV_8UC4 : CV_8UC3, gdk_pixbuf_get_pixels(pixbuf),
                        static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf)));
  cv::Mat bgr;
  if (channels == 3) {
    // Turned in place over the pixbuf's own pixels: a 12 MP picture is 36 MB, and a fresh buffer
    // of that size costs more in page faults than the conversion itself.
    cv::cvtColor(wrapped, wrapped, cv::COLOR_RGB2BGR);
    return wrapped;
  }
  bgr.create(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    const auto* in = wrapped.ptr<cv::Vec4b>(y);
    auto* out = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < w; ++x) {
      const int a = in[x][3];
      for (int c = 0; c < 3; ++c)
        out[x][2 - c] = static_cast<uchar>((in[x][c] * a + 255 * (255 - a)) / 255);
    }
  }
  return bgr;
}

// A PNG of exactly `size` pixels with transparency, from a file the application wrote.
cv::Mat read_overlay(const char* path, cv::Size size) {
  GError* raw = nullptr;
  // The file names its size before anything is decoded; any other size is refused.
  gint w = 0, h = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path, &w, &h);
  if (!format || w != size.width || h != size.height) fail("水印图层无效");
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path, &raw));
  GErrorPtr error(raw);
  if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
      gdk_pixbuf_get_width(pixbuf.get()) != size.width ||
      gdk_pixbuf_get_height(pixbuf.get()) != size.height) {
    fail("水印图层无效");
  }
  return cv::Mat(size, CV_8UC4, gdk_pixbuf_get_pixels(pixbuf.get()),
                 static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf.get())))
      .clone();
}

// `rgba` (straight alpha) laid over `bgr`.
void lay_over(cv::Mat& bgr, const cv::Mat& rgba) {
  for (int y = 0; y < bgr.rows; ++y) {
    auto* out = bgr.ptr<cv::Vec3b>(y);
    const auto* in = rgba.ptr<cv::Vec4b>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      const int a = in[x][3];
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) {
        out[x][2 - c] = static_cast<uchar>((in[x][c] * a + out[x][2 - c] * (255 - a)) / 255);
      }
    }
  }
}

// `rgb`: 8-bit, three channels in RGB order.
std::vector<uint8_t> encode(const cv::Mat& rgb, const char* type, const char* quality) {
  GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(rgb.data, GDK_COLORSPACE_RGB, FALSE, 8, rgb.cols,
                                                  rgb.rows, static_cast<int>(rgb.step[0]), nullptr,
                                                  nullptr));
  if (!pixbuf) fail("扫描件编码失败");
  gchar* raw = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  const bool png = std::string_view(type) == "png";
  const bool ok = png ? gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &size, "png", &err, nullptr)
                      : gdk_pixbuf_save_to_buffer(pixbuf.get(), &raw, &size, "jpeg", &err,
                                                  "quality", quality, nullptr);
  GErrorPtr error(err);
  if (!ok) fail("扫描件编码失败: " + text_of(err, "unknown error"));
  std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(raw), reinterpret_cast<uint8_t*>(raw) + size);
  g_free(raw);
  return out;
}

cv::Mat thumbnail_of(const cv::Mat& bgr) {
  const int longest = std::max(bgr.cols, bgr.rows);
  if (longest <= images::kThumbnailSide) return bgr;
  const double f = static_cast<double>(images::kThumbnailSide) / longest;
  cv::Mat small;
  cv::resize(bgr, small,
             cv::Size(std::max(1, static_cast<int>(std::lround(bgr.cols * f))),
                      std::max(1, static_cast<int>(std::lround(bgr.rows * f)))),
             0, 0, cv::INTER_AREA);
  return small;
}

void write_all(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(1, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::exit(3);
    p += n;
    size -= static_cast<size_t>(n);
  }
}

const char* source_name(zennick_scan::Source s) {
  switch (s) {
    case zennick_scan::Source::Found: return "found";
    case zennick_scan::Source::Frame: return "frame";
    case zennick_scan::Source::Given: return "given";
  }
  return "frame";
}

std::string fraction_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Corners> corners;
  int rotation = 0;
  std::vector<zennick_scan::Cover> covers;
  const char* overlay = nullptr;
  bool png = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--corners" && i + 1 < argc) {
      corners = parse_corners(argv[++i]);
      if (!corners) fail("四个角的位置无效");
    } else if (arg == "--cover" && i + 1 < argc && covers.size() < 64) {
      const auto box = parse_cover(argv[++i]);
      if (!box) fail("遮盖区域无效");
      covers.push_back(*box);
    } else if (arg == "--overlay" && i + 1 < argc) {
      overlay = argv[++i];
    } else if (arg == "--png") {
      png = true;
    } else if (arg == "--rotation" && i + 1 < argc) {
      const auto v = number(argv[++i]);
      if (!v || (*v != 0 && *v != 90 && *v != 180 && *v != 270)) fail("旋转角度无效");
      rotation = static_cast<int>(*v);
    } else {
      fail("用法: zennick-scan [--corners X0,Y0,…,X3,Y3] [--rotation 0|90|180|270] < 图片");
    }
  }
  const std::vector<uint8_t> bytes = read_input();
  const auto format = images::sniff_format(bytes);
  if (!format) fail("不是 PNG、JPEG 或 WebP 图片");
  auto header = images::read_header(bytes, *format);
  if (!header) fail("图片无法解码: " + header.error().text);
  // Stored pictures are within the limits (a larger one is kept as a smaller copy).
  if (!images::within_limits(header.value())) fail(images::oversized_text(header.value()));

  GPtr<GdkPixbuf> picture = decode(bytes, *format, header.value());
  cv::Mat bgr = to_bgr(picture.get());
  zennick_scan::Scan scan = zennick_scan::make_scan(bgr, corners, rotation, images::kMaxPixels);
  // `bgr` (and a scan of the whole frame, which is `bgr` itself) lies in the pixbuf's memory:
  // the pixbuf lives to the end.
  zennick_scan::cover(scan.image, covers);
  if (overlay) lay_over(scan.image, read_overlay(overlay, scan.image.size()));
  // From here on the scan is in the encoders' order.
  cv::cvtColor(scan.image, scan.image, cv::COLOR_BGR2RGB);
  const std::vector<uint8_t> jpeg = encode(scan.image, png ? "png" : "jpeg", kScanQuality);
  if (jpeg.size() > images::kMaxImageBytes) fail("扫描件超过图片大小上限");
  const cv::Mat thumb_image = thumbnail_of(scan.image);
  const std::vector<uint8_t> thumb = encode(thumb_image, "jpeg", kThumbQuality);

  std::string line = std::string("zennick-scan 1 ") + source_name(scan.source);
  for (const auto& p : scan.corners) line += " " + fraction_text(p.x) + " " + fraction_text(p.y);
  line += " " + std::to_string(scan.rotation) + " " + std::to_string(scan.image.cols) + " " +
          std::to_string(scan.image.rows) + " " + std::to_string(jpeg.size()) + " " +
          std::to_string(thumb_image.cols) + " " + std::to_string(thumb_image.rows) + " " +
          std::to_string(thumb.size()) + "\n";
  write_all(line.data(), line.size());
  write_all(jpeg.data(), jpeg.size());
  write_all(thumb.data(), thumb.size());
  return 0;
}
