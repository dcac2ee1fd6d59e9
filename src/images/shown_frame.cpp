#include "images/shown_frame.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "images/image_format.hpp"

namespace images {
namespace {

constexpr size_t kChunk = 64 * 1024;

struct LoaderFree {
  void operator()(GdkPixbufLoader* l) const {
    gdk_pixbuf_loader_close(l, nullptr);  // gdk-pixbuf wants every loader closed
    g_object_unref(l);
  }
};

struct Probe {
  bool sized = false;
  bool prepared = false;
  StoredFrame frame;
};

// The declared size is kept; the loader is asked for a picture an eighth as large, which the
// JPEG loader decodes at that scale: the orientation comes with the picture it prepares.
void on_size(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->sized = true;
  probe->frame.width = width;
  probe->frame.height = height;
  gdk_pixbuf_loader_set_size(loader, std::max(1, width / 8), std::max(1, height / 8));
}

void on_prepared(GdkPixbufLoader* loader, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->prepared = true;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  const char* option = pixbuf ? gdk_pixbuf_get_option(pixbuf, "orientation") : nullptr;
  if (!option) return;
  int value = 1;
  const char* end = option + std::strlen(option);
  const auto [at, ec] = std::from_chars(option, end, value);
  if (ec == std::errc() && at == end && value >= 1 && value <= 8) probe->frame.orientation = value;
}

}  // namespace

Result<StoredFrame> read_stored_frame(std::span<const uint8_t> bytes) {
  const auto format = sniff_format(bytes);
  if (!format) return Error{"not a PNG, JPEG or WebP picture"};
  GError* raw = nullptr;
  std::unique_ptr<GdkPixbufLoader, LoaderFree> loader(
      gdk_pixbuf_loader_new_with_type(loader_name(*format), &raw));
  if (raw) g_error_free(raw);
  if (!loader) return Error{"no loader for the picture"};
  Probe probe;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size), &probe);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(on_prepared), &probe);
  for (size_t at = 0; at < bytes.size() && !probe.prepared; at += kChunk) {
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at,
                                            std::min(kChunk, bytes.size() - at), &err);
    if (err) g_error_free(err);
    if (!ok) break;
  }
  if (!probe.sized || probe.frame.width <= 0 || probe.frame.height <= 0) {
    return Error{"the picture's header does not parse"};
  }
  return probe.frame;
}

}  // namespace images
