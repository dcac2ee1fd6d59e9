#include "export/resume_pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <new>

#include "export/cairo_handles.hpp"
#include "export/document_fonts.hpp"
#include "util/utf8.hpp"

namespace exporting {
namespace {

// A4 in points; margins of 20 mm.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.69;
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kPageBottom = kPageHeight - kMargin;

struct Rgb {
  double r, g, b;
};
constexpr Rgb hex(unsigned v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

struct TextStyle {
  double size;  // points
  PangoWeight weight;
  Rgb colour;
  PangoAlignment align;
};

// The HTML document's style rules in points (1 CSS px = 0.75 pt): title 24px centred, headings
// 16px semi-bold over a 2px rule, section text 14px, line height 1.6 throughout.
constexpr double kLineHeight = 1.6;
constexpr TextStyle kTitle{18, PANGO_WEIGHT_BOLD, hex(0x1e293b), PANGO_ALIGN_CENTER};
constexpr TextStyle kHeading{12, PANGO_WEIGHT_SEMIBOLD, hex(0x334155), PANGO_ALIGN_LEFT};
constexpr TextStyle kBody{10.5, PANGO_WEIGHT_NORMAL, hex(0x475569), PANGO_ALIGN_LEFT};
constexpr Rgb kRuleColour = hex(0x6366f1);
constexpr double kTitleGap = 24;         // below the title
constexpr double kHeadingPadding = 4.5;  // heading text to rule
constexpr double kRuleWidth = 1.5;
constexpr double kRuleGap = 9;      // rule to section text
constexpr double kSectionGap = 18;  // below each section

// Pango takes valid UTF-8 without NUL characters only; anything else would be refused whole.
std::string drawable_text(const std::string& text) {
  std::string valid = util::to_valid_utf8(text);
  std::erase(valid, '\0');
  return valid;
}

// One laid-out line, placed by its own extents so pages can break between any two lines.
struct Line {
  PangoLayoutLine* line;  // owned by its layout
  double x;               // offset from the left margin (alignment)
  double ascent;          // top of the line box to the baseline
  double height;          // the line box
  double advance;         // vertical room the line takes, line height included
};

class PageWriter {
 public:
  PageWriter(cairo_t* cr, PangoFontMap* fonts)
      : cr_(cr), context_(pango_font_map_create_context(fonts)) {
    pango_cairo_update_context(cr, context_.get());
    // Sizes are points: one font unit is one PDF unit (the font map's default is 96 per inch,
    // which drew every size a third larger than the styles say).
    pango_cairo_context_set_resolution(context_.get(), 72);
    // Han characters take their Simplified Chinese forms from the collection.
    pango_context_set_language(context_.get(), pango_language_from_string("zh-cn"));
    // Layout in the PDF's own units: no hinting that would tie widths to a screen grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), options);
    cairo_font_options_destroy(options);
  }

  // A layout of `text` across the text width; its lines stay valid while it lives.
  std::unique_ptr<PangoLayout, GObjectDeleter> layout(const std::string& text,
                                                      const TextStyle& style) {
    std::unique_ptr<PangoLayout, GObjectDeleter> layout(pango_layout_new(context_.get()));
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(
        pango_font_description_from_string(kSansFamilies));
    pango_font_description_set_size(font.get(), static_cast<gint>(style.size * PANGO_SCALE));
    pango_font_description_set_weight(font.get(), style.weight);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_width(layout.get(), static_cast<int>(kTextWidth * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), style.align);
    const std::string drawable = drawable_text(text);
    pango_layout_set_text(layout.get(), drawable.data(), static_cast<int>(drawable.size()));
    return layout;
  }

  static std::vector<Line> lines_of(PangoLayout* layout, const TextStyle& style) {
    std::vector<Line> lines;
    std::unique_ptr<PangoLayoutIter, LayoutIterDeleter> it(pango_layout_get_iter(layout));
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it.get(), nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(it.get());
      const double height = pango_units_to_double(logical.height);
      lines.push_back(Line{pango_layout_iter_get_line_readonly(it.get()),
                           pango_units_to_double(logical.x),
                           pango_units_to_double(baseline - logical.y), height,
                           std::max(height, style.size * kLineHeight)});
    } while (pango_layout_iter_next_line(it.get()));
    return lines;
  }

  bool at_page_top() const { return y_ <= kMargin; }
  double room() const { return kPageBottom - y_; }

  void new_page() {
    cairo_show_page(cr_);
    y_ = kMargin;
  }

  // Moves to a new page first unless `height` fits below; a page that is still empty keeps
  // whatever comes, so an over-tall line cannot loop.
  void ensure_room(double height) {
    if (height > room() && !at_page_top()) new_page();
  }

  void draw(const Line& line, const Rgb& colour) {
    ensure_room(line.advance);
    const double leading = (line.advance - line.height) / 2;
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_move_to(cr_, kMargin + line.x, y_ + leading + line.ascent);
    pango_cairo_show_layout_line(cr_, line.line);
    y_ += line.advance;
  }

  void rule(double width, const Rgb& colour) {
    cairo_set_source_rgb(cr_, colour.r, colour.g, colour.b);
    cairo_rectangle(cr_, kMargin, y_, kTextWidth, width);
    cairo_fill(cr_);
    y_ += width;
  }

  void skip(double height) { y_ = std::min(y_ + height, kPageBottom); }

 private:
  cairo_t* cr_;
  std::unique_ptr<PangoContext, GObjectDeleter> context_;
  double y_ = kMargin;
};

void draw_section(PageWriter& page, const PrintedSection& section) {
  auto heading_layout = page.layout(section.title, kHeading);
  const std::vector<Line> heading = PageWriter::lines_of(heading_layout.get(), kHeading);
  std::unique_ptr<PangoLayout, GObjectDeleter> body_layout;
  std::vector<Line> body;
  if (!section.text.empty()) {
    body_layout = page.layout(section.text, kBody);
    body = PageWriter::lines_of(body_layout.get(), kBody);
  }

  // Keep the heading, its rule and the first line of text together on one page.
  double heading_height = kHeadingPadding + kRuleWidth + kRuleGap;
  for (const Line& line : heading) heading_height += line.advance;
  page.ensure_room(heading_height + (body.empty() ? 0 : body.front().advance));

  for (const Line& line : heading) page.draw(line, kHeading.colour);
  page.skip(kHeadingPadding);
  page.rule(kRuleWidth, kRuleColour);
  page.skip(kRuleGap);
  for (const Line& line : body) page.draw(line, kBody.colour);
  page.skip(kSectionGap);
}

std::string cairo_text(cairo_status_t status) {
  return cairo_status_to_string(status);
}

}  // namespace

Result<std::string> render_pdf(const PrintedResume& printed) {
  std::string bytes;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &bytes, kPageWidth, kPageHeight));
  if (auto s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_text(s)};
  }
  const std::string title = drawable_text(printed.title);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Zennick");
  {
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    auto fonts = new_document_font_map();
    if (!fonts) return std::move(fonts).error();
    std::unique_ptr<PangoFontMap, GObjectDeleter> font_map(fonts.value());
    PageWriter page(cr.get(), font_map.get());
    auto title_layout = page.layout(printed.title, kTitle);
    for (const Line& line : PageWriter::lines_of(title_layout.get(), kTitle)) {
      page.draw(line, kTitle.colour);
    }
    page.skip(kTitleGap);
    for (const PrintedSection& section : printed.sections) draw_section(page, section);
    if (auto s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) return Error{cairo_text(s)};
  }
  // Finishing writes the fonts, the cross-reference table and the trailer through the stream.
  cairo_surface_finish(surface.get());
  if (auto s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_text(s)};
  }
  return bytes;
}

}  // namespace exporting
