/*
 * Turns picture bytes into a small upright picture in two passes over the same data. The first
 * pass stops at the header and yields only the declared size; the second decodes, and runs only
 * when that size is within the limits. Both drive a Loader whose size-prepared signal calls a
 * handler, which writes into a local struct of the caller and sets the size to decode to. The
 * decoded picture is then turned, shrunk again if still too large, and encoded as PNG or JPEG.
 */
#include "images/thumbnail.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace images {
namespace {

constexpr size_t kChunk = 64 * 1024;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct BufferFree {
  void operator()(gchar* p) const { g_free(p); }
};

// A null error, or one without a message, gives the fallback, so callers need not check first.
std::string text_of(GError* e, const char* fallback) {
  return e && e->message ? std::string(e->message) : std::string(fallback);
}

// A loader of exactly one format, closed (as gdk-pixbuf requires) before it is released.
class Loader {
 public:
  // On failure loader_ stays null and error_ holds the reason, so callers check ready() before
  // anything else.
  explicit Loader(Format format) {
    GError* raw = nullptr;
    loader_.reset(gdk_pixbuf_loader_new_with_type(loader_name(format), &raw));
    error_.reset(raw);
  }
  ~Loader() {
    if (loader_ && !closed_) gdk_pixbuf_loader_close(loader_.get(), nullptr);
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  GdkPixbufLoader* get() const { return loader_.get(); }
  bool ready() const { return loader_ != nullptr; }
  std::string error_text(const char* fallback = "unknown error") const {
    return text_of(error_.get(), fallback);
  }

  // Feeds bytes in chunks until they run out, the loader fails, or `stop()` says enough.
  template <class Stop>
  bool write(std::span<const uint8_t> bytes, Stop stop) {
    // stop() is asked before each chunk, so the chunk that satisfies it is still written whole.
    // 150,000 bytes go in as 65,536, 65,536 and 18,928.
    for (size_t at = 0; at < bytes.size() && !stop(); at += kChunk) {
      const size_t n = std::min(kChunk, bytes.size() - at);
      GError* raw = nullptr;
      if (!gdk_pixbuf_loader_write(loader_.get(), bytes.data() + at, n, &raw)) {
        error_.reset(raw);
        return false;
      }
    }
    return true;
  }

  bool close() {
    // Set before the call, so the destructor does not close a second time even when closing fails.
    closed_ = true;
    GError* raw = nullptr;
    const bool ok = gdk_pixbuf_loader_close(loader_.get(), &raw);
    error_.reset(raw);
    return ok;
  }

 private:
  GPtr<GdkPixbufLoader> loader_;
  GErrorPtr error_;
  bool closed_ = false;
};

struct HeaderProbe {
  bool seen = false;
  Dimensions dims;
};

// Records the declared size and asks for a 0×0 result: gdk-pixbuf's modules take that as the
// sign that the loader is about to be closed and allocate nothing further.
void on_header(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* probe = static_cast<HeaderProbe*>(data);
  probe->seen = true;
  probe->dims = {width, height};
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The longer side becomes kThumbnailSide and the other follows by the same factor. A very thin
// strip would round to 0 on its short side, hence the floor of 1.
Dimensions fitted(Dimensions d) {
  const int longest = std::max(d.width, d.height);
  if (longest <= kThumbnailSide) return d;
  const double scale = static_cast<double>(kThumbnailSide) / longest;
  return {std::max(1, static_cast<int>(std::lround(d.width * scale))),
          std::max(1, static_cast<int>(std::lround(d.height * scale)))};
}

struct ScaleRequest {
  Dimensions declared;
  bool seen = false;
};

void on_size_for_thumbnail(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* req = static_cast<ScaleRequest*>(data);
  req->seen = true;
  // The same bytes declare the same size twice; anything else is not decoded.
  if (width != req->declared.width || height != req->declared.height) {
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // This is the size before the EXIF turn; fitted() treats both sides alike, so a quarter turn
  // afterwards keeps it within the limit.
  const Dimensions target = fitted({width, height});
  gdk_pixbuf_loader_set_size(loader, target.width, target.height);
}

Result<std::vector<uint8_t>> encode(GdkPixbuf* pixbuf, Format format) {
  gchar* raw = nullptr;
  gsize size = 0;
  GError* err = nullptr;
  const bool ok =
      format == Format::Png
          ? gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "png", &err, nullptr)
          : gdk_pixbuf_save_to_buffer(pixbuf, &raw, &size, "jpeg", &err, "quality", "85", nullptr);
  GErrorPtr error(err);
  std::unique_ptr<gchar, BufferFree> buffer(raw);
  if (!ok) return Error{"缩略图编码失败: " + text_of(err, "unknown error")};
  const auto* p = reinterpret_cast<const uint8_t*>(buffer.get());
  return std::vector<uint8_t>(p, p + size);
}

}  // namespace

Result<Dimensions> read_dimensions(std::span<const uint8_t> bytes, Format format) {
  Loader loader(format);
  if (!loader.ready()) return Error{"图片解码器不可用: " + loader.error_text("no loader")};
  HeaderProbe probe;
  // probe is destroyed before loader, so close() has to run before the return: a loader closed
  // later, in its destructor, could still call the handler.
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_header), &probe);
  loader.write(bytes, [&] { return probe.seen; });
  loader.close();  // fails by design once the size is 0×0
  if (!probe.seen) return Error{"图片无法解码: " + loader.error_text("header incomplete")};
  return probe.dims;
}

Result<Thumbnail> make_thumbnail(std::span<const uint8_t> bytes, Format format) {
  auto dims = read_dimensions(bytes, format);
  if (!dims) return std::move(dims).error();
  const Dimensions d = dims.value();
  // Widened to 64 bits before multiplying: 50,000 × 50,000 is 2,500,000,000, more than a 32-bit
  // int holds.
  if (d.width <= 0 || d.height <= 0 || d.width > kMaxSide || d.height > kMaxSide ||
      static_cast<int64_t>(d.width) * d.height > kMaxPixels) {
    return Error{"图片尺寸过大: " + std::to_string(d.width) + "×" + std::to_string(d.height) +
                 "（最多 " + std::to_string(kMaxPixels / 1'000'000) + " 百万像素，每边不超过 " +
                 std::to_string(kMaxSide) + "）"};
  }

  Loader loader(format);
  if (!loader.ready()) return Error{"图片解码器不可用: " + loader.error_text("no loader")};
  ScaleRequest request{d};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_for_thumbnail), &request);
  const bool written = loader.write(bytes, [] { return false; });
  // close() stands first so that it runs even after a failed write; it can also fail itself, for
  // instance on data that ends too early.
  if (!loader.close() || !written) return Error{"图片无法解码: " + loader.error_text()};
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!loaded) return Error{"图片无法解码: no picture in the data"};

  // This returns a reference of its own, even when no turn is needed, so upright releases it
  // independently of the loader's.
  GPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(loaded));
  if (!upright) return Error{"图片无法解码: orientation"};
  // A loader that ignored the requested size still yields a thumbnail of the right size.
  const Dimensions got{gdk_pixbuf_get_width(upright.get()), gdk_pixbuf_get_height(upright.get())};
  const Dimensions want = fitted(got);
  if (want.width != got.width || want.height != got.height) {
    upright.reset(
        gdk_pixbuf_scale_simple(upright.get(), want.width, want.height, GDK_INTERP_BILINEAR));
    if (!upright) return Error{"缩略图生成失败"};
  }

  Thumbnail thumb;
  // JPEG has no alpha channel, so a picture that has one is kept as PNG, even if every pixel is
  // opaque.
  thumb.format = gdk_pixbuf_get_has_alpha(upright.get()) ? Format::Png : Format::Jpeg;
  thumb.width = gdk_pixbuf_get_width(upright.get());
  thumb.height = gdk_pixbuf_get_height(upright.get());
  auto encoded = encode(upright.get(), thumb.format);
  if (!encoded) return std::move(encoded).error();
  thumb.bytes = std::move(encoded.value());
  return thumb;
}

}  // namespace images
