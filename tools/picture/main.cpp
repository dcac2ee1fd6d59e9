// zennick-picture FILE
// zennick-picture FILE --portrait X Y WIDTH HEIGHT
//
// Decodes the picture in FILE (a regular file of at most kMaxImageBytes) and writes, on
// standard output, one header line followed by the bytes it announces:
//
//   zennick-picture 1 <thumb format> <thumb width> <thumb height> <thumb bytes>
//                     <copy format or -> <copy width> <copy height> <copy bytes>\n
//   <thumbnail bytes><copy bytes>
//
// Formats are "jpeg" or "png". The copy is present (format not "-") only when the picture
// declares more than kMaxPixels or a side over kMaxSide: it is then decoded straight to the
// size of images::plan_decode (JPEG scales while decoding) and encoded again, upright.
// With --portrait, the answer's first picture is instead a PNG portrait (3:4, at most
// kPortraitWidth × kPortraitHeight) cut from the upright picture around the box given in its
// pixels (the box is narrowed to 3:4 about its centre and kept inside the picture), and there is
// no copy.
// Exit status 0 on success; otherwise 2 with a person-facing Chinese message on standard error.
// The caller bounds the run's time and memory; nothing here is trusted to end on its own.
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "images/image_format.hpp"
#include "images/picture_header.hpp"
#include "pixbuf_program.hpp"

namespace {

using images::Dimensions;
using images::Format;

constexpr size_t kChunk = 64 * 1024;

using pixbuf_program::fail;
using pixbuf_program::GErrorPtr;
using pixbuf_program::GPtr;
using pixbuf_program::text_of;

std::vector<uint8_t> read_regular_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) fail(std::string("无法读取图片文件: ") + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail("图片路径不是普通文件");
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > images::kMaxImageBytes) {
    fail("图片超过 " + std::to_string(images::kMaxImageBytes / (1024 * 1024)) + " MB");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(std::string("无法读取图片文件: ") + std::strerror(n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return bytes;
}

Dimensions fitted(Dimensions d, int side) {
  const int longest = std::max(d.width, d.height);
  if (longest <= side) return d;
  const double scale = static_cast<double>(side) / longest;
  return {std::max(1, static_cast<int>(std::lround(d.width * scale))),
          std::max(1, static_cast<int>(std::lround(d.height * scale)))};
}

struct SizeRequest {
  Dimensions declared;
  Dimensions target;
  bool seen = false;
};

// The loader announces the size its header declares and takes the size to decode to. A size
// other than the one the header reader found is not decoded (0×0 stops the loader).
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* req = static_cast<SizeRequest*>(data);
  req->seen = true;
  if (width != req->declared.width || height != req->declared.height) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  gdk_pixbuf_loader_set_size(loader, req->target.width, req->target.height);
}

// The picture decoded to `target`, turned upright as its EXIF orientation says.
GPtr<GdkPixbuf> decode(const std::vector<uint8_t>& bytes, Format format, Dimensions declared,
                       Dimensions target) {
  GError* raw = nullptr;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(images::loader_name(format), &raw));
  GErrorPtr error(raw);
  if (!loader) fail("图片解码器不可用: " + text_of(error.get(), "no loader"));
  SizeRequest request{declared, target};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &request);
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

struct Encoded {
  const char* format;
  int width;
  int height;
  std::vector<uint8_t> bytes;
};

Encoded encode(GdkPixbuf* pixbuf, const char* quality) {
  const bool png = gdk_pixbuf_get_has_alpha(pixbuf);
  gchar* raw = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  const bool ok = png ? gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "png", &err, nullptr)
                      : gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "jpeg", &err, "quality",
                                                  quality, nullptr);
  GErrorPtr error(err);
  if (!ok) fail("图片编码失败: " + text_of(err, "unknown error"));
  Encoded out{png ? "png" : "jpeg", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(raw),
                                   reinterpret_cast<uint8_t*>(raw) + size)};
  g_free(raw);
  return out;
}

// A loader that ignored the requested size still gives a thumbnail of the right size.
GPtr<GdkPixbuf> thumbnail_of(GdkPixbuf* picture) {
  const Dimensions got{gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)};
  const Dimensions want = fitted(got, images::kThumbnailSide);
  if (want.width == got.width && want.height == got.height) {
    return GPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(picture)));
  }
  GPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(picture, want.width, want.height, GDK_INTERP_BILINEAR));
  if (!scaled) fail("缩略图生成失败");
  return scaled;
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

// A number of pixels given on the command line: digits only, at most 1e6.
int pixels_arg(const char* text) {
  const std::string t(text);
  if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos) {
    fail("用法: zennick-picture 图片文件 --portrait X Y 宽 高");
  }
  return std::stoi(t);
}

// The portrait cut from `picture` (upright, possibly decoded smaller than `declared`) around the
// box, in pixels of the picture at its declared size.
GPtr<GdkPixbuf> portrait_of(GdkPixbuf* picture, Dimensions declared, int x, int y, int w, int h) {
  const int pw = gdk_pixbuf_get_width(picture);
  const int ph = gdk_pixbuf_get_height(picture);
  const double scale =
      static_cast<double>(std::max(pw, ph)) / std::max(declared.width, declared.height);
  double bx = std::clamp(x * scale, 0.0, pw - 1.0);
  double by = std::clamp(y * scale, 0.0, ph - 1.0);
  double bw = std::clamp(w * scale, 1.0, pw - bx);
  double bh = std::clamp(h * scale, 1.0, ph - by);
  // Narrow the box to 3:4 about its centre.
  if (bw * 4 > bh * 3) {
    const double nw = bh * 3 / 4;
    bx += (bw - nw) / 2;
    bw = nw;
  } else {
    const double nh = bw * 4 / 3;
    by += (bh - nh) / 2;
    bh = nh;
  }
  const int cx = static_cast<int>(std::lround(bx));
  const int cy = static_cast<int>(std::lround(by));
  const int cw = std::max(1, std::min(pw - cx, static_cast<int>(std::lround(bw))));
  const int ch = std::max(1, std::min(ph - cy, static_cast<int>(std::lround(bh))));
  GPtr<GdkPixbuf> cut(gdk_pixbuf_new_subpixbuf(picture, cx, cy, cw, ch));
  if (!cut) fail("照片裁剪失败");
  const Dimensions want = fitted({cw, ch}, images::kPortraitHeight);
  GPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(cut.get(), want.width, want.height, GDK_INTERP_HYPER));
  if (!scaled) fail("照片裁剪失败");
  return scaled;
}

Encoded encode_png(GdkPixbuf* pixbuf) {
  gchar* raw = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "png", &err, nullptr);
  GErrorPtr error(err);
  if (!ok) fail("图片编码失败: " + text_of(err, "unknown error"));
  Encoded out{"png", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(raw),
                                   reinterpret_cast<uint8_t*>(raw) + size)};
  g_free(raw);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool portrait = argc == 7 && std::string(argv[2]) == "--portrait";
  if (argc != 2 && !portrait) fail("用法: zennick-picture 图片文件");
  const std::vector<uint8_t> bytes = read_regular_file(argv[1]);
  const auto format = images::sniff_format(bytes);
  if (!format) fail("不是 PNG、JPEG 或 WebP 图片");
  auto header = images::read_header(bytes, *format);
  if (!header) fail("图片无法解码: " + header.error().text);
  auto plan = images::plan_decode(*format, header.value());
  if (!plan) fail(plan.error().text);

  // A picture within the limits is kept as it came, and only its thumbnail is decoded (straight
  // to that size where the loader can); a larger one is decoded once, to the size it is kept at.
  const bool copy = plan.value().scaled() && !portrait;
  const Dimensions target =
      copy || portrait ? plan.value().target : fitted(header.value(), images::kThumbnailSide);
  GPtr<GdkPixbuf> picture = decode(bytes, *format, header.value(), target);
  GPtr<GdkPixbuf> thumb =
      portrait ? portrait_of(picture.get(), header.value(), pixels_arg(argv[3]),
                             pixels_arg(argv[4]), pixels_arg(argv[5]), pixels_arg(argv[6]))
               : thumbnail_of(picture.get());
  const Encoded t = portrait ? encode_png(thumb.get()) : encode(thumb.get(), "85");
  Encoded c{"-", 0, 0, {}};
  if (copy) {
    c = encode(picture.get(), "90");
    if (c.bytes.size() > images::kMaxImageBytes) {
      fail("图片缩小到 " + std::to_string(c.width) + "×" + std::to_string(c.height) + " 后仍超过 " +
           std::to_string(images::kMaxImageBytes / (1024 * 1024)) + " MB");
    }
  }
  const std::string line = "zennick-picture 1 " + std::string(t.format) + " " +
                           std::to_string(t.width) + " " + std::to_string(t.height) + " " +
                           std::to_string(t.bytes.size()) + " " + c.format + " " +
                           std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                           std::to_string(c.bytes.size()) + "\n";
  write_all(line.data(), line.size());
  write_all(t.bytes.data(), t.bytes.size());
  write_all(c.bytes.data(), c.bytes.size());
  return 0;
}
