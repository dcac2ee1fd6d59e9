#include "support/pictures.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "crypto/base64.hpp"
#include "support/files.hpp"

namespace testing_support {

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
      guchar* p = pixels + y * stride + x * channels;
      for (int c = 0; c < channels; ++c) p[c] = static_cast<guchar>(rng() & 0xff);
      if (alpha) p[3] = static_cast<guchar>(x * 255 / std::max(1, width - 1));
    }
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok =
      gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format.c_str(), &error, nullptr);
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
uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
}  // namespace

std::vector<uint8_t> png_declaring(std::vector<uint8_t> png, int width, int height) {
  // IHDR: length at 8, type at 12, width at 16, height at 20, CRC over type and data at 29.
  put_be32(png, 16, static_cast<uint32_t>(width));
  put_be32(png, 20, static_cast<uint32_t>(height));
  put_be32(png, 29, crc32(png.data() + 12, 17));
  return png;
}

PictureInfo decode_info(const std::vector<uint8_t>& bytes) {
  PictureInfo info;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (written && closed) {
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
  out.mime = url.substr(5, at - 5);
  auto decoded = crypto::base64::decode(std::string_view(url).substr(at + marker.size()));
  if (decoded) out.bytes = std::move(decoded.value());
  return out;
}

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
