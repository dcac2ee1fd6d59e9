#include "export/cert_copy.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "export/cairo_handles.hpp"
#include "export/document_fonts.hpp"
#include "models/records.hpp"
#include "util/utf8.hpp"

namespace exporting {
namespace {

// 1 mm = 72 / 25.4 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
// Every size a request may ask for fits the printable area one way or the other.
static_assert(kCopyMaxShortSideMm <= kAreaWidthMm && kCopyMaxLongSideMm <= kAreaHeightMm);
static_assert(kA5WidthMm <= kAreaWidthMm && kA5HeightMm <= kAreaHeightMm);

// The watermark: a muted red at a third of full strength keeps the document readable, rows
// of text every few centimetres at 30° leave no corner of the picture without it.
constexpr double kMarkRed = 0.75, kMarkGreen = 0.15, kMarkBlue = 0.15, kMarkAlpha = 0.32;
constexpr double kMarkAngle = -30.0 * M_PI / 180.0;
// Text size and row spacing as shares of the picture's shorter side: a card at 54 mm gets
// text about 3.2 mm high every 11 mm, a page-sized picture proportionally more.
constexpr double kMarkSize = 0.06;
constexpr double kMarkRowGap = 0.2;

// Pango takes valid UTF-8 without NUL characters only; line breaks would split the rows.
std::string drawable_text(const std::string& text) {
  std::string valid = util::to_valid_utf8(text);
  std::erase(valid, '\0');
  std::replace(valid.begin(), valid.end(), '\n', ' ');
  std::replace(valid.begin(), valid.end(), '\r', ' ');
  return valid;
}

// The watermark over the rectangle (0, 0, width, height) in the current user space: clipped to
// it, rows of the text repeated along a slanted line until the whole rectangle is covered.
Status<> draw_watermark(cairo_t* cr, double width, double height, const std::string& text) {
  PangoFontMap* raw_map = nullptr;
  auto map = new_document_font_map();
  if (!map) return map.error();
  raw_map = map.value();
  std::unique_ptr<PangoFontMap, GObjectDeleter> fonts(raw_map);
  std::unique_ptr<PangoContext, GObjectDeleter> context(pango_font_map_create_context(fonts.get()));
  pango_cairo_update_context(cr, context.get());
  pango_cairo_context_set_resolution(context.get(), 72);
  pango_context_set_language(context.get(), pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);

  const double shorter = std::min(width, height);
  std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_layout_new(context.get()));
  std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(
      pango_font_description_from_string(kSansFamilies));
  pango_font_description_set_absolute_size(font.get(), kMarkSize * shorter * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  // Plain text: whatever the person typed is drawn as typed, never read as markup.
  const std::string row = drawable_text(text) + "　　";
  pango_layout_set_text(layout.get(), row.c_str(), static_cast<int>(row.size()));
  int lw = 0, lh = 0;
  pango_layout_get_size(layout.get(), &lw, &lh);
  const double step_x = std::max(1.0, static_cast<double>(lw) / PANGO_SCALE);
  const double step_y = std::max(kMarkRowGap * shorter, 1.5 * lh / PANGO_SCALE);

  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_translate(cr, width / 2, height / 2);
  cairo_rotate(cr, kMarkAngle);
  cairo_set_source_rgba(cr, kMarkRed, kMarkGreen, kMarkBlue, kMarkAlpha);
  // The rotated rows must cover the rectangle's whole diagonal in both directions.
  const double reach = std::hypot(width, height) / 2 + step_x;
  int index = 0;
  for (double y = -reach; y <= reach; y += step_y, ++index) {
    // Each row starts half a text further than the one above, so the gaps do not line up.
    const double offset = (index % 2) * step_x / 2;
    for (double x = -reach - offset; x <= reach; x += step_x) {
      cairo_move_to(cr, x, y);
      pango_cairo_update_layout(cr, layout.get());
      pango_cairo_show_layout(cr, layout.get());
    }
  }
  cairo_restore(cr);
  return Unit{};
}

Status<> surface_status(cairo_surface_t* surface, cairo_t* cr) {
  if (cr && cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_status_to_string(cairo_status(cr))};
  }
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_status_to_string(cairo_surface_status(surface))};
  }
  return Unit{};
}

// Draws one picture with its top-left at (x, y) points: its JPEG bytes are handed to the PDF
// as they are, the surface they are attached to only gives cairo the picture's size.
Status<> draw_picture(cairo_t* cr, const CopyPicture& p, double x, double y,
                      const std::string& watermark) {
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height));
  if (auto s = surface_status(image.get(), nullptr); !s) return s;
  auto* owned = new (std::nothrow) std::vector<uint8_t>(p.jpeg);
  if (!owned) return Error{"out of memory"};
  const cairo_status_t attached = cairo_surface_set_mime_data(
      image.get(), CAIRO_MIME_TYPE_JPEG, owned->data(), owned->size(),
      [](void* data) { delete static_cast<std::vector<uint8_t>*>(data); }, owned);
  if (attached != CAIRO_STATUS_SUCCESS) {
    delete owned;
    return Error{cairo_status_to_string(attached)};
  }
  const double w = p.width_mm * kPointsPerMm, h = p.height_mm * kPointsPerMm;
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_save(cr);
  cairo_scale(cr, w / p.width, h / p.height);
  cairo_set_source_surface(cr, image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  auto marked = draw_watermark(cr, w, h, watermark);
  // A hairline frame, as a copier's edge shows where the document ends.
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 0.3);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_stroke(cr);
  cairo_restore(cr);
  return marked;
}

}  // namespace

PrintedSize card_size(int width, int height) {
  if (height > width) return {kCardHeightMm, kCardWidthMm};
  return {kCardWidthMm, kCardHeightMm};
}

PrintedSize fixed_size(int width, int height, PrintedSize size) {
  const bool picture_stands = height > width;
  const bool size_stands = size.height_mm > size.width_mm;
  if (width != height && picture_stands != size_stands) return {size.height_mm, size.width_mm};
  return size;
}

PrintedSize page_fitted_size(int width, int height) {
  const double f = std::min(kAreaWidthMm / std::max(1, width), kAreaHeightMm / std::max(1, height));
  return {width * f, height * f};
}

std::string watermark_text(const std::string& purpose, const std::string& date) {
  return purpose + " " + date;
}

Result<std::string> render_copy_pdf(const std::vector<CopyPicture>& pictures,
                                    const std::string& watermark) {
  std::string out;
  Surface surface(cairo_pdf_surface_create_for_stream(
      append_to_string, &out, kPageWidthMm * kPointsPerMm, kPageHeightMm * kPointsPerMm));
  Cairo cr(cairo_create(surface.get()));
  // Pages: pictures one above the other while their heights and gaps fit the printable area;
  // a page is laid sideways when its first picture is too wide for it upright.
  size_t next = 0;
  while (next < pictures.size()) {
    const bool sideways = pictures[next].width_mm > kAreaWidthMm + 1e-6;
    const double page_w = sideways ? kPageHeightMm : kPageWidthMm;
    const double page_h = sideways ? kPageWidthMm : kPageHeightMm;
    const double area_w = page_w - 2 * kMarginMm, area_h = page_h - 2 * kMarginMm;
    cairo_pdf_surface_set_size(surface.get(), page_w * kPointsPerMm, page_h * kPointsPerMm);
    size_t end = next;
    double used = 0;
    while (end < pictures.size()) {
      const CopyPicture& p = pictures[end];
      const double add = p.height_mm + (end > next ? kGapMm : 0);
      if (end > next && (used + add > area_h || p.width_mm > area_w + 1e-6)) break;
      used += add;
      ++end;
    }
    double y = (page_h - std::min(used, area_h)) / 2;
    for (size_t i = next; i < end; ++i) {
      const CopyPicture& p = pictures[i];
      const double x = (page_w - p.width_mm) / 2;
      if (auto drawn = draw_picture(cr.get(), p, x * kPointsPerMm, y * kPointsPerMm, watermark);
          !drawn) {
        return drawn.error();
      }
      y += p.height_mm + kGapMm;
    }
    cairo_show_page(cr.get());
    next = end;
  }
  if (auto s = surface_status(surface.get(), cr.get()); !s) return s.error();
  cr.reset();
  cairo_surface_finish(surface.get());
  if (auto s = surface_status(surface.get(), nullptr); !s) return s.error();
  surface.reset();
  return out;
}

Result<std::string> render_watermark_png(int width, int height, const std::string& watermark) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (auto s = surface_status(surface.get(), nullptr); !s) return s.error();
  Cairo cr(cairo_create(surface.get()));
  if (auto drawn = draw_watermark(cr.get(), width, height, watermark); !drawn) {
    return drawn.error();
  }
  if (auto s = surface_status(surface.get(), cr.get()); !s) return s.error();
  cr.reset();
  std::string out;
  const cairo_status_t written =
      cairo_surface_write_to_png_stream(surface.get(), append_to_string, &out);
  if (written != CAIRO_STATUS_SUCCESS) return Error{cairo_status_to_string(written)};
  return out;
}

}  // namespace exporting
