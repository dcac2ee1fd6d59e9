// zennick-ocr-docgen --out DIR --count N [--seed S]
// Renders N document images of the preset certificate types (labelled lines with known
// values, several text sizes, tinted and noisy backgrounds, slight rotation, some with a
// photo box or a red seal; PNG and JPEG) and writes DIR/manifest.jsonl, one line per image:
// {"file": NAME, "type": TYPE NAME, "fields": [[LABEL, VALUE], ...]}. Needs no display.
#include <leptonica/allheaders.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "doc_samples.hpp"

namespace {

using docgen::pick;
using docgen::Rng;

constexpr const char* kFontFamily = "WenQuanYi Micro Hei";

struct Style {
  int font_px;
  double rotation_deg;
  double noise_sigma;
  double bg[3];
  double label[3];
  bool aligned_values;  // values in one column, or right after their labels
  bool seal;
  bool jpeg;
};

double uniform(Rng& rng, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(pick(rng, 0, 1000000)) / 1e6;
}

Style random_style(Rng& rng) {
  Style s{};
  const int sizes[] = {22, 26, 30, 36, 44};
  s.font_px = sizes[pick(rng, 0, 4)];
  s.rotation_deg = uniform(rng, -1.5, 1.5);
  s.noise_sigma = uniform(rng, 2.0, 14.0);
  const double tint = uniform(rng, 0.86, 1.0);
  s.bg[0] = tint;
  s.bg[1] = std::min(1.0, tint + uniform(rng, -0.04, 0.06));
  s.bg[2] = std::min(1.0, tint + uniform(rng, -0.06, 0.08));
  if (pick(rng, 0, 1)) {  // blue-grey labels, as identity cards print them
    s.label[0] = 0.15, s.label[1] = 0.3, s.label[2] = 0.55;
  }
  s.aligned_values = pick(rng, 0, 1) == 1;
  s.seal = pick(rng, 0, 2) == 0;
  s.jpeg = pick(rng, 0, 1) == 1;
  return s;
}

struct Layout {
  PangoLayout* layout;
  int width, height;
};

Layout text_layout(cairo_t* cr, const std::string& text, int px, bool bold = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  return {layout, w, h};
}

void draw_text(cairo_t* cr, const std::string& text, int px, double x, double y, const double* rgb,
               bool bold = false) {
  Layout l = text_layout(cr, text, px, bold);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, l.layout);
  g_object_unref(l.layout);
}

// Red seal: a ring with a star and an arc of text, drawn over whatever lies beneath.
void draw_seal(cairo_t* cr, double cx, double cy, double r) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);  // ink: text beneath stays dark
  cairo_set_source_rgba(cr, 0.9, 0.15, 0.15, 0.85);
  cairo_set_line_width(cr, r * 0.06);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  for (int i = 0; i < 5; ++i) {  // star
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    if (i == 0)
      cairo_move_to(cr, cx + r * 0.3 * std::cos(a), cy + r * 0.3 * std::sin(a));
    else
      cairo_line_to(cr, cx + r * 0.3 * std::cos(a), cy + r * 0.3 * std::sin(a));
  }
  cairo_close_path(cr);
  cairo_fill(cr);
  const char* chars[] = {"证", "件", "专", "用", "章"};
  const int px = static_cast<int>(r * 0.32);
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI * 0.85 + i * M_PI * 0.7 / 4;
    Layout l = text_layout(cr, chars[i], px);
    cairo_save(cr);
    cairo_translate(cr, cx + r * 0.72 * std::cos(a), cy + r * 0.72 * std::sin(a));
    cairo_rotate(cr, a + M_PI / 2);
    cairo_move_to(cr, -l.width / 2.0, -l.height / 2.0);
    pango_cairo_show_layout(cr, l.layout);
    cairo_restore(cr);
    g_object_unref(l.layout);
  }
  cairo_restore(cr);
}

void draw_photo(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.78, 0.8, 0.84);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.35, 0.33, 0.32);
  cairo_arc(cr, x + w / 2, y + h * 0.38, w * 0.22, 0, 2 * M_PI);  // head
  cairo_fill(cr);
  cairo_arc(cr, x + w / 2, y + h * 1.02, w * 0.42, M_PI, 2 * M_PI);  // shoulders
  cairo_fill(cr);
  cairo_restore(cr);
}

struct CairoDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Cairo's premultiplied ARGB to a Leptonica RGB image, adding Gaussian noise on the way.
Pix* to_pix(cairo_surface_t* surface, double sigma, Rng& rng) {
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  Pix* pix = pixCreate(w, h, 32);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const uint32_t p = row[x];
      int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
      const double n = noise(rng);
      for (int& v : c) v = std::clamp(static_cast<int>(std::lround(v + n)), 0, 255);
      pixSetRGBPixel(pix, x, y, c[0], c[1], c[2]);
    }
  }
  return pix;
}

bool render(const docgen::DocSample& doc, const Style& st, Rng& rng, const std::string& path) {
  const int px = st.font_px;
  const int line_step = static_cast<int>(px * 1.9);
  const int margin = px * 2;
  const double black[3] = {0.05, 0.05, 0.05};

  // Measure first to size the canvas.
  std::unique_ptr<cairo_surface_t, CairoDeleter> probe(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  std::unique_ptr<cairo_t, CairoDeleter> pcr(cairo_create(probe.get()));
  int label_col = 0, text_width = 0;
  for (const auto& [label, value] : doc.fields) {
    Layout l = text_layout(pcr.get(), label, px);
    label_col = std::max(label_col, l.width);
    g_object_unref(l.layout);
  }
  const int gap = px + static_cast<int>(pick(rng, 0, px));
  for (const auto& [label, value] : doc.fields) {
    Layout l = text_layout(pcr.get(), label, px), v = text_layout(pcr.get(), value, px);
    const int value_x = st.aligned_values ? label_col + gap : l.width + gap;
    text_width = std::max(text_width, value_x + v.width);
    g_object_unref(l.layout);
    g_object_unref(v.layout);
  }
  Layout title = text_layout(pcr.get(), doc.title, px * 5 / 4, true);
  const int photo_w = doc.has_photo ? px * 6 : 0;
  const int width =
      std::max(title.width, text_width + (photo_w ? px * 4 + photo_w : 0)) + 2 * margin;
  const int height = margin * 2 + line_step * (static_cast<int>(doc.fields.size()) + 2);
  g_object_unref(title.layout);

  std::unique_ptr<cairo_surface_t, CairoDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), st.bg[0], st.bg[1], st.bg[2]);
  cairo_paint(cr.get());
  cairo_translate(cr.get(), width / 2.0, height / 2.0);
  cairo_rotate(cr.get(), st.rotation_deg * M_PI / 180.0);
  cairo_translate(cr.get(), -width / 2.0, -height / 2.0);

  Layout t = text_layout(cr.get(), doc.title, px * 5 / 4, true);
  draw_text(cr.get(), doc.title, px * 5 / 4, (width - t.width) / 2.0, margin, black, true);
  g_object_unref(t.layout);
  double y = margin + line_step * 2;
  const double fields_top = y;
  for (const auto& [label, value] : doc.fields) {
    draw_text(cr.get(), label, px, margin, y, st.label);
    Layout l = text_layout(cr.get(), label, px);
    const int value_x = margin + (st.aligned_values ? label_col + gap : l.width + gap);
    g_object_unref(l.layout);
    draw_text(cr.get(), value, px, value_x, y, black);
    y += line_step;
  }
  if (doc.has_photo) {
    draw_photo(cr.get(), width - margin - photo_w, fields_top, photo_w, photo_w * 1.25);
  }
  if (st.seal) {
    draw_seal(cr.get(), width - margin - px * 3.5, height - margin - px * 2.5, px * 3.2);
  }

  Pix* pix = to_pix(surface.get(), st.noise_sigma, rng);
  pixSetResolution(pix, 300, 300);
  const l_ok bad = st.jpeg ? pixWriteJpeg(path.c_str(), pix, static_cast<int>(pick(rng, 70, 92)), 0)
                           : pixWrite(path.c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  return bad == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out_dir;
  long count = 0;
  unsigned long long seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--out"))
      out_dir = argv[i + 1];
    else if (!std::strcmp(argv[i], "--count"))
      count = std::stol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed"))
      seed = std::stoull(argv[i + 1]);
  }
  if (out_dir.empty() || count <= 0) {
    std::fprintf(stderr, "usage: zennick-ocr-docgen --out DIR --count N [--seed S]\n");
    return 2;
  }
  std::filesystem::create_directories(out_dir);
  std::ofstream manifest(std::filesystem::path(out_dir) / "manifest.jsonl");
  Rng rng(seed);
  for (long i = 0; i < count; ++i) {
    const docgen::DocSample doc =
        docgen::make_sample(rng, static_cast<int>(i % docgen::kPresetTypeCount));
    const Style style = random_style(rng);
    char name[64];
    std::snprintf(name, sizeof name, "doc_%04ld.%s", i, style.jpeg ? "jpg" : "png");
    if (!render(doc, style, rng, (std::filesystem::path(out_dir) / name).string())) {
      std::fprintf(stderr, "cannot write %s\n", name);
      return 1;
    }
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& [label, value] : doc.fields) fields.push_back({label, value});
    manifest << nlohmann::json{{"file", name}, {"type", doc.type_name}, {"fields", fields}}.dump()
             << "\n";
  }
  return manifest.good() ? 0 : 1;
}
