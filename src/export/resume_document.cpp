/*
 * Lays a résumé out on A4 pages and writes it as PDF, as PNG images or as one HTML page. For PDF
 * and PNG, `build` picks the measures, `Builder` turns the header and sections into rows of
 * drawable pieces, `paginate` places those rows on pages, and `draw_page` paints the same placed
 * rows for either output. Pages point into the rows, and the pango objects depend on a font map
 * borrowed from a pool, so `ResumeLayout::Impl` keeps them all together until the layout is
 * destroyed. The HTML path shares the measures but leaves the page flow to the browser.
 */
#include "export/resume_document.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "export/cairo_handles.hpp"
#include "export/document_fonts.hpp"
#include "export/resume_html.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace exporting {
namespace {

// A4 in points.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
// An inch is 72 points and 25.4 mm, so the normal 18 mm margin comes to about 51.02 points.
constexpr double kPointsPerMm = 72 / 25.4;

struct Rgb {
  double r = 0, g = 0, b = 0;
};
// Splits 0xRRGGBB into the 0 to 1 range cairo takes: 0x1f2937 has a red of 0x1f = 31, so 31 / 255,
// about 0.122.
constexpr Rgb hex(unsigned v) {
  return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}
constexpr Rgb kInk = hex(0x1f2937);
constexpr Rgb kMuted = hex(0x4b5563);
constexpr Rgb kWhite = hex(0xffffff);

// Text that is not seven characters starting with '#' gets the default blue. Within that shape, a
// character that is no hex digit counts as 0, so "#12g45f" is read as 0x12045f.
Rgb parse_accent(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return hex(0x2563eb);
  unsigned v = 0;
  for (size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    const unsigned d = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                              : 0;
    v = v * 16 + d;
  }
  return hex(v);
}

// The accent mixed with white: `amount` of the accent.
Rgb tint(Rgb c, double amount) {
  // An `amount` of 1 gives the colour itself and 0 gives white. At 0.10 a red of 0.145 becomes 1 -
  // 0.855 * 0.10, about 0.915.
  return {1 - (1 - c.r) * amount, 1 - (1 - c.g) * amount, 1 - (1 - c.b) * amount};
}

// Pango takes valid UTF-8 without NUL characters only; anything else would be refused whole.
std::string drawable_text(const std::string& text) {
  // NUL is itself valid UTF-8, so making the text valid does not deal with it and it is erased in
  // a step of its own.
  std::string valid = util::to_valid_utf8(text);
  std::erase(valid, '\0');
  return valid;
}

// The measures of one template at one body size, loosened or tightened.
struct Metrics {
  bool serif = false;
  bool sidebar = false;
  bool centred_head = false;
  double body = 10;    // points
  double line = 1.45;  // line height as a multiple of the size
  double margin = 18 * kPointsPerMm;
  double section_gap = 12;  // above each heading but the first
  double heading_gap = 5;   // heading to its content
  double entry_gap = 7;     // between entries
  double side_width = 0;    // the side column, sidebar template
  double squeeze = 1;       // of a line's own height, see Builder::height_of
  Rgb accent;
};

// Template names other than "classic" and "sidebar" keep the defaults: one column, sans serif,
// left-aligned head. The HTML export takes its sizes from here too, so a changed measure moves
// both outputs.
Metrics metrics_for(const ResumeStyle& style, bool tight) {
  Metrics m;
  m.serif = style.template_id == "classic";
  m.sidebar = style.template_id == "sidebar";
  m.centred_head = m.serif;
  // Headings and the name are sized as offsets from the body, so this clamp bounds them as well: a
  // requested 20 becomes 13, with headings at 15 and the name at 25.
  m.body = std::clamp(style.font_size, 9, 13);
  m.accent = parse_accent(style.accent);
  if (m.sidebar) m.side_width = 62 * kPointsPerMm;
  // Tightening changes the spacing and leaves the body size alone: 10 point text asks for 12
  // points a line instead of 14.5, and the margin drops from 18 mm to 12 mm.
  if (tight) {
    m.squeeze = 0.82;
    m.line = 1.2;
    m.margin = 12 * kPointsPerMm;
    m.section_gap = 6;
    m.heading_gap = 3;
    m.entry_gap = 3.5;
  }
  return m;
}

using LayoutPtr = std::shared_ptr<PangoLayout>;

// One thing drawn, relative to its row's top-left corner.
struct Piece {
  enum class Kind { Layout, Line, Rule, Photo } kind = Kind::Layout;
  LayoutPtr layout{};               // Layout and Line (the line's owner)
  // Belongs to the layout, so `layout` must be set along with it; the pointer dies when the last
  // reference to that layout goes.
  PangoLayoutLine* line = nullptr;  // Line
  double x = 0, y = 0;              // top-left; for Line the baseline's y
  double width = 0, height = 0;     // Rule and Photo
  Rgb colour{};
  std::string url{};                         // a link around the piece
  std::shared_ptr<cairo_surface_t> photo{};  // Photo
};

// A row of a column: pages break between rows only.
struct Row {
  double height = 0;  // room taken, spacing below included
  std::vector<Piece> pieces;
  int group = -1;               // rows of one entry share a group, kept on one page when it fits
  bool keep_with_next = false;  // a heading: never last on a page
  PlacedBox::Kind kind = PlacedBox::Kind::Line;
  std::string label;
  // Page breaks are decided with this height, so the spacing below the last row may hang past the
  // page bottom without pushing the row to the next page.
  double box_height = 0;  // the drawn part (height without the spacing below)
};

// One vertical flow of rows, in reading order, with its left edge and width in points on the page.
// `side` marks the tinted column, which changes what the header holds and how links are stacked.
struct Column {
  double x = 0;
  double width = 0;
  std::vector<Row> rows;
  bool side = false;
};

// A row given its page position. It points into `Column::rows`, so those vectors must not change
// or be copied away once pagination has run.
struct PlacedRow {
  const Row* row;
  double x;
  double y;
};

// Turns document parts into rows appended to a column, in the order of the calls. It knows nothing
// of pages: it records groups, keep-with-next marks and spacing, and `paginate` acts on them
// later. The context is borrowed and must outlive the builder, while the measures are copied.
class Builder {
 public:
  Builder(PangoContext* context, const Metrics& m) : context_(context), m_(m) {}

  // All text goes through here, so fonts, wrapping and cleaning are the same for each piece. The
  // line spacing factor comes out as 1.45 / 1.45 = 1 normally and 1.2 / 1.45, about 0.83, when
  // tightened.
  LayoutPtr layout(const std::string& text, double size, PangoWeight weight, double width,
                   PangoAlignment align = PANGO_ALIGN_LEFT, double indent = 0) {
    LayoutPtr l(pango_layout_new(context_), g_object_unref);
    std::unique_ptr<PangoFontDescription, FontDescriptionDeleter> font(
        pango_font_description_from_string(m_.serif ? kSerifFamilies : kSansFamilies));
    // Sizes and widths are in pango units, PANGO_SCALE to the point; that holds because `build`
    // sets the context to 72 dpi.
    pango_font_description_set_size(font.get(), static_cast<gint>(size * PANGO_SCALE));
    pango_font_description_set_weight(font.get(), weight);
    pango_layout_set_font_description(l.get(), font.get());
    pango_layout_set_width(l.get(), static_cast<int>(width * PANGO_SCALE));
    // Breaks inside a word when the word alone is wider than the column, so a long address wraps
    // instead of running out of it.
    pango_layout_set_wrap(l.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(l.get(), align);
    if (indent != 0) pango_layout_set_indent(l.get(), static_cast<int>(indent * PANGO_SCALE));
    // Pango's factor is of the font's own line height, which for the CJK faces is already about
    // 1.45 em.
    pango_layout_set_line_spacing(l.get(), static_cast<float>(std::max(0.8, m_.line / 1.45)));
    const std::string drawable = drawable_text(text);
    // The length is passed in bytes, and pango keeps its own copy, so the local string may go when
    // this returns.
    pango_layout_set_text(l.get(), drawable.data(), static_cast<int>(drawable.size()));
    return l;
  }

  // The room a layout takes: its logical height, less some of the last line's descent when
  // tightened (the CJK faces keep far more room below the baseline than their glyphs use).
  double height_of(PangoLayout* l) const {
    PangoRectangle logical;
    pango_layout_get_extents(l, nullptr, &logical);
    const double h = pango_units_to_double(logical.height);
    const int lines = pango_layout_get_line_count(l);
    // Takes the squeeze off one average line, not off the whole block: two lines of 30 points
    // together at 0.82 lose 0.18 * 15 = 2.7 and take 27.3. Untightened, nothing is taken off.
    return h - (1 - m_.squeeze) * h / std::max(1, lines);
  }

  // Each line of a paragraph as a row of its own, so long text breaks between lines.
  void paragraph_rows(Column& col, const std::string& text, double size, const Rgb& colour,
                      double after) {
    LayoutPtr l = layout(text, size, PANGO_WEIGHT_NORMAL, col.width);
    std::unique_ptr<PangoLayoutIter, LayoutIterDeleter> it(pango_layout_get_iter(l.get()));
    const double advance = size * m_.line;
    std::vector<Row> rows;
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it.get(), nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(it.get());
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it.get());
      // Baseline and top are both measured from the top of the whole layout, so their difference
      // is this line's own ascent whichever line it is.
      const double ascent = pango_units_to_double(baseline - logical.y);
      const double height = pango_units_to_double(logical.height) * m_.squeeze;
      // The larger of the squeezed font height and the wanted advance. A 14 point line of 10 point
      // text takes 14.5 normally; tightened it is squeezed to 11.48 and takes 12.
      const double room = std::max(height, advance);
      Row row;
      row.height = room;
      row.box_height = room;
      Piece p;
      p.kind = Piece::Kind::Line;
      // Each row holds a reference to the shared layout, which keeps its line pointer valid after
      // this function has returned.
      p.layout = l;
      p.line = line;
      p.x = pango_units_to_double(logical.x);
      // Half of the spare room goes above the line, and the piece is placed by its baseline: with
      // 14.5 points of room for a 14 point line, the baseline sits 0.25 points lower than the
      // ascent.
      p.y = (room - height) / 2 + ascent;
      p.colour = colour;
      row.pieces.push_back(std::move(p));
      row.kind = PlacedBox::Kind::Line;
      // Line offsets are bytes into the text the layout holds, which may be shorter than `text`
      // after cleaning, so the label is cut from the layout's copy.
      const int start = line->start_index;
      row.label =
          std::string(pango_layout_get_text(l.get()) + start, static_cast<size_t>(line->length));
      rows.push_back(std::move(row));
    } while (pango_layout_iter_next_line(it.get()));
    // A layout has at least one line, even for empty text, so there is a last row here. The
    // spacing goes into `height` and not `box_height`, which lets it fall off the page bottom.
    rows.back().height += after;
    for (Row& r : rows) col.rows.push_back(std::move(r));
  }

  // A section's heading and its rule, kept with what follows.
  void heading_row(Column& col, const std::string& title, bool first) {
    const double size = m_.body + 2;
    const bool on_tint = col.side;
    LayoutPtr l = layout(m_.serif ? title : title, size, PANGO_WEIGHT_BOLD, col.width,
                         m_.centred_head && !col.side ? PANGO_ALIGN_LEFT : PANGO_ALIGN_LEFT);
    const double h = height_of(l.get());
    Row row;
    row.kind = PlacedBox::Kind::Heading;
    row.label = title;
    row.keep_with_next = true;
    // The first heading of a column without a header starts flush with the top margin. For the
    // others the gap is part of the row itself, so it moves with the heading to a new page.
    const double above = first ? 0 : m_.section_gap;
    Piece text{.kind = Piece::Kind::Layout,
               .layout = l,
               .x = 0,
               .y = above,
               .colour = m_.serif ? kInk : m_.accent};
    if (on_tint) text.colour = m_.accent;
    row.pieces.push_back(text);
    const double rule_y = above + h + 2;
    const double rule_h = m_.serif ? 0.8 : 1.2;
    row.pieces.push_back(Piece{.kind = Piece::Kind::Rule,
                               .x = 0,
                               .y = rule_y,
                               .width = col.width,
                               .height = rule_h,
                               .colour = m_.serif ? kInk : m_.accent});
    // The rule belongs to the drawn part, so a heading is not placed where its rule would cross
    // the page bottom; the gap to the content is added as spacing below.
    row.box_height = rule_y + rule_h;
    row.height = row.box_height + m_.heading_gap;
    col.rows.push_back(std::move(row));
  }

  // An entry: its title line (role · organisation, dates on the right), its place, its bullets.
  void entry_rows(Column& col, const DocEntry& e, int group, bool last) {
    const double size = m_.body;
    // The separator appears when both parts are there; a missing role leaves the organisation
    // alone and the other way round.
    std::string title = e.role;
    if (!e.organisation.empty()) title += title.empty() ? e.organisation : "  ·  " + e.organisation;
    std::vector<Row> rows;
    {
      LayoutPtr dates = layout(e.dates, size, PANGO_WEIGHT_NORMAL, col.width, PANGO_ALIGN_RIGHT);
      PangoRectangle ink;
      pango_layout_get_pixel_extents(dates.get(), nullptr, &ink);
      double dates_width = 0;
      if (!e.dates.empty()) {
        PangoRectangle logical;
        pango_layout_get_extents(dates.get(), nullptr, &logical);
        // The widest line of a right-aligned layout spans its text.
        PangoLayoutLine* first = pango_layout_get_line_readonly(dates.get(), 0);
        PangoRectangle line_rect;
        pango_layout_line_get_extents(first, nullptr, &line_rect);
        dates_width = pango_units_to_double(line_rect.width);
      }
      // The title makes way for the dates and an 8 point gap but keeps at least 40% of the column.
      // In a 493.2 point column, dates of 80 points leave 405.2; dates of 350 would leave 135.2,
      // so the title gets 197.3 and wraps there.
      const double title_width = std::max(col.width * 0.4, col.width - dates_width - 8);
      LayoutPtr t = layout(title, size, PANGO_WEIGHT_BOLD, title_width);
      Row row;
      row.kind = PlacedBox::Kind::Entry;
      row.label = title;
      const double h = std::max(height_of(t.get()), e.dates.empty() ? 0 : height_of(dates.get()));
      row.pieces.push_back(Piece{.kind = Piece::Kind::Layout, .layout = t, .colour = kInk});
      // Drawn from the same corner as the title: this layout spans the whole column and is
      // right-aligned, which puts the dates at the far edge.
      if (!e.dates.empty()) {
        row.pieces.push_back(Piece{.kind = Piece::Kind::Layout, .layout = dates, .colour = kMuted});
      }
      // Both heights are equal for now; the spacing under the entry goes onto its last row, once
      // that is known.
      row.height = row.box_height = h;
      rows.push_back(std::move(row));
    }
    if (!e.location.empty()) {
      LayoutPtr l = layout(e.location, size - 0.5, PANGO_WEIGHT_NORMAL, col.width);
      Row row;
      row.pieces.push_back(Piece{.kind = Piece::Kind::Layout, .layout = l, .colour = kMuted});
      row.height = row.box_height = height_of(l.get());
      row.label = e.location;
      rows.push_back(std::move(row));
    }
    // The hanging indent: the mark is laid out in this width and the bullet's text starts after
    // it, so wrapped lines align with the text and not with the mark.
    const double indent = size * 1.1;
    for (const std::string& b : e.bullets) {
      LayoutPtr mark = layout("•", size, PANGO_WEIGHT_NORMAL, indent);
      LayoutPtr l = layout(b, size, PANGO_WEIGHT_NORMAL, col.width - indent);
      Row row;
      row.pieces.push_back(Piece{.kind = Piece::Kind::Layout, .layout = mark, .colour = m_.accent});
      row.pieces.push_back(
          Piece{.kind = Piece::Kind::Layout, .layout = l, .x = indent, .colour = kInk});
      // A bullet is a single row however many lines it wraps to, so unlike a paragraph it is not
      // split across pages.
      row.height = row.box_height = height_of(l.get());
      row.label = b;
      rows.push_back(std::move(row));
    }
    // The title row is there even for an otherwise empty entry, so a last row exists.
    rows.back().height += last ? 0 : m_.entry_gap;
    for (Row& r : rows) {
      // `paginate` recognises an entry by neighbouring rows with the same number, so every row
      // must carry it, the title row included.
      r.group = group;
      col.rows.push_back(std::move(r));
    }
  }

  void section_rows(Column& col, const DocSection& s, bool first) {
    heading_row(col, s.title, first);
    const double size = m_.body;
    if (!s.text.empty()) {
      // Each line feed ends a paragraph and empty ones are dropped: "a\n\nb" gives two paragraphs,
      // "a" and "b", with the ordinary spacing between them.
      std::string_view text = s.text;
      std::vector<std::string> paragraphs;
      while (true) {
        const size_t eol = text.find('\n');
        std::string p(text.substr(0, eol));
        if (!p.empty()) paragraphs.push_back(std::move(p));
        if (eol == std::string_view::npos) break;
        text.remove_prefix(eol + 1);
      }
      for (size_t i = 0; i < paragraphs.size(); ++i) {
        // Spacing follows a paragraph when something else in the section comes after it; the last
        // one leaves the gap to the next heading.
        const bool more = i + 1 < paragraphs.size() || !s.entries.empty() || !s.items.empty();
        paragraph_rows(col, paragraphs[i], size, col.side ? kInk : kInk, more ? 1.5 : 0);
      }
    }
    for (size_t i = 0; i < s.entries.size(); ++i) {
      const bool last = i + 1 == s.entries.size() && s.items.empty();
      // The counter runs on across sections and columns, so two neighbouring entries cannot share
      // a number and be taken for one.
      entry_rows(col, s.entries[i], next_group_++, last);
    }
    for (size_t i = 0; i < s.items.size(); ++i) {
      paragraph_rows(col, s.items[i], size, kInk, i + 1 < s.items.size() ? 1.5 : 0);
    }
  }

  // The head: name, target role, contacts and links; the photo to its right (one-column
  // templates) or at the top of the side column.
  void header_rows(Column& col, const ResumeDocument& doc, bool with_contacts, bool photo_here,
                   const std::shared_ptr<cairo_surface_t>& photo) {
    // The photo box is 25 mm wide in a 3:4 shape, about 70.9 by 94.5 points.
    const double photo_w = 25 * kPointsPerMm;
    const double photo_h = photo_w * 4 / 3;
    const bool photo_beside = photo_here && photo && !col.side;
    // Beside a photo the text gives up the photo's width and 12 points more, so name, role and
    // contacts wrap before they reach it.
    const double text_width = col.width - (photo_beside ? photo_w + 12 : 0);
    const PangoAlignment align =
        m_.centred_head && !photo_beside && !col.side ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT;
    Row row;
    row.kind = PlacedBox::Kind::Header;
    row.label = doc.name;
    double y = 0;
    // In the side column the photo comes first, centred, and pushes the contacts down. Name and
    // role are skipped in that column; `build` makes a second header for them in the main one.
    if (photo_here && photo && col.side) {
      const double x = (col.width - photo_w) / 2;
      row.pieces.push_back(Piece{.kind = Piece::Kind::Photo,
                                 .x = x,
                                 .y = 0,
                                 .width = photo_w,
                                 .height = photo_h,
                                 .photo = photo});
      y += photo_h + 10;
    }
    if (!col.side && !doc.name.empty()) {
      LayoutPtr l = layout(doc.name, m_.body + 12, PANGO_WEIGHT_BOLD, text_width, align);
      row.pieces.push_back(Piece{
          .kind = Piece::Kind::Layout, .layout = l, .y = y, .colour = m_.serif ? kInk : m_.accent});
      y += height_of(l.get()) + 2;
    }
    if (!col.side && !doc.target_role.empty()) {
      LayoutPtr l = layout(doc.target_role, m_.body + 2, PANGO_WEIGHT_NORMAL, text_width, align);
      row.pieces.push_back(
          Piece{.kind = Piece::Kind::Layout, .layout = l, .y = y, .colour = kMuted});
      y += height_of(l.get()) + 4;
    }
    if (with_contacts) {
      // Contacts on one wrapped line in one-column templates, one per line in the side column.
      const char* sep = col.side ? "\n" : "  |  ";
      std::string plain;
      for (const std::string& c : doc.contacts) plain += (plain.empty() ? "" : sep) + c;
      if (!plain.empty()) {
        LayoutPtr l = layout(plain, m_.body - 0.5, PANGO_WEIGHT_NORMAL, text_width, align);
        row.pieces.push_back(
            Piece{.kind = Piece::Kind::Layout, .layout = l, .y = y, .colour = kInk});
        y += height_of(l.get()) + 2;
      }
      // Each link its own piece, so each is its own clickable area; one per line in the side
      // column, otherwise side by side, wrapped, and centred under a centred head.
      const double size = m_.body - 0.5;
      constexpr double kLinkGap = 14;
      struct Placed {
        LayoutPtr layout;
        double width;
        const DocLink* link;
      };
      // Links are first gathered into lines and placed afterwards, because centring a line needs
      // its full width.
      std::vector<std::vector<Placed>> lines;
      double used = 0;
      for (const DocLink& link : doc.links) {
        LayoutPtr l = layout(link.label, size, PANGO_WEIGHT_NORMAL, text_width);
        PangoRectangle r;
        pango_layout_line_get_extents(pango_layout_get_line_readonly(l.get(), 0), nullptr, &r);
        const double w = std::min(text_width, pango_units_to_double(r.width));
        // Starts a new line when the next link does not fit. In 493 points, links of 200 and 180
        // share a line (214 + 180 = 394); one of 120 would reach 408 + 120 = 528 and goes to the
        // next line.
        if (lines.empty() || col.side || used + w > text_width) {
          lines.emplace_back();
          used = 0;
        }
        lines.back().push_back(Placed{l, w, &link});
        used += w + kLinkGap;
      }
      for (const auto& line : lines) {
        // Starts one gap below zero because the loop adds a gap for each link: two links of 200
        // and 180 give -14 + 214 + 194 = 394, with the gap between them counted and none after the
        // last.
        double width = -kLinkGap;
        double height = 0;
        for (const Placed& p : line) {
          width += p.width + kLinkGap;
          height = std::max(height, height_of(p.layout.get()));
        }
        double x = align == PANGO_ALIGN_CENTER ? (text_width - width) / 2 : 0;
        for (const Placed& p : line) {
          // A left-aligned layout as wide as the text: its text starts at its left edge.
          pango_layout_set_width(p.layout.get(), -1);
          row.pieces.push_back(Piece{.kind = Piece::Kind::Layout,
                                     .layout = p.layout,
                                     .x = x,
                                     .y = y,
                                     .colour = m_.accent,
                                     .url = p.link->url});
          x += p.width + kLinkGap;
        }
        y += height;
      }
    }
    if (photo_beside) {
      row.pieces.push_back(Piece{.kind = Piece::Kind::Photo,
                                 .x = col.width - photo_w,
                                 .y = 0,
                                 .width = photo_w,
                                 .height = photo_h,
                                 .photo = photo});
      // Short text still leaves room for the whole photo, so the first section starts below both.
      y = std::max(y, photo_h);
    }
    // With nothing to show, no row is added, and the column stays empty; `build` relies on that to
    // give the first heading no gap above.
    if (row.pieces.empty()) return;
    row.box_height = y;
    row.height = y + m_.section_gap + 2;
    // The centred head of the classic template sits on the page's centre line: with the photo
    // beside it, it stays left-aligned instead.
    col.rows.push_back(std::move(row));
  }

 private:
  PangoContext* context_;
  Metrics m_;
  int next_group_ = 0;
};

// Places one column's rows on pages. Returns, per page, the rows placed there.
std::vector<std::vector<PlacedRow>> paginate(const Column& col, double top, double bottom) {
  // Starts with one page, so an empty column still yields a page.
  std::vector<std::vector<PlacedRow>> pages(1);
  const double page_room = bottom - top;
  double y = top;
  auto new_page = [&] {
    pages.emplace_back();
    y = top;
  };
  // The rows from `i` that must stay together: an entry's rows when they fit on one page.
  auto unit_end = [&](size_t i) {
    size_t end = i + 1;
    if (col.rows[i].group < 0) return end;
    while (end < col.rows.size() && col.rows[end].group == col.rows[i].group) ++end;
    double h = 0;
    for (size_t k = i; k < end; ++k) h += col.rows[k].height;
    // An entry taller than a page breaks between its rows like text.
    return h - col.rows[end - 1].height + col.rows[end - 1].box_height <= page_room ? end : i + 1;
  };
  // The room a run of rows needs at the foot of a page: the spacing below its last row is left
  // out. Rows of 20 and 27 with 7 points of spacing under the second need 40.
  auto unit_height = [&](size_t i, size_t end) {
    double h = 0;
    for (size_t k = i; k < end; ++k) h += col.rows[k].height;
    return h - col.rows[end - 1].height + col.rows[end - 1].box_height;
  };
  size_t i = 0;
  while (i < col.rows.size()) {
    // Asked afresh for each row reached, so an entry taller than a page is placed row by row until
    // what remains of it fits on one page and is handled as a unit again.
    size_t end = unit_end(i);
    double need = unit_height(i, end);
    // A heading needs room for what follows it: the next entry whole, or one line.
    size_t k = end;
    // Follows a chain of keep-with-next rows and adds each one's spacing, since more now follows
    // it. A heading with a box of 30 and height 35 before an entry of 60 needs 30 + 5 + 60 = 95.
    while (k < col.rows.size() && col.rows[k - 1].keep_with_next) {
      const size_t next_end = unit_end(k);
      need += col.rows[k - 1].height - col.rows[k - 1].box_height + unit_height(k, next_end);
      if (!col.rows[next_end - 1].keep_with_next) break;
      k = next_end;
    }
    // With the bottom at 790.9, a heading at 700 that needs 95 would reach 795 and opens a new
    // page. The test against `top` lets a row taller than the page stand at the top instead of
    // opening blank pages in front of it.
    if (y + need > bottom && y > top) new_page();
    for (size_t r = i; r < end; ++r) {
      const Row& row = col.rows[r];
      if (y + row.box_height > bottom && y > top) new_page();
      pages.back().push_back(PlacedRow{&row, col.x, y});
      y += row.height;
    }
    // Moves past the rows placed, not past those measured ahead for a heading; they get their own
    // turn with the same numbers.
    i = end;
  }
  return pages;
}

struct SurfaceCloser {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// The read position for a PNG in memory. `at` stays within the size of `bytes`, which keeps the
// subtraction in `read_png` from wrapping round.
struct PngSource {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  // Cairo wants exactly `length` bytes or an error, so a truncated image ends the read rather than
  // handing over a partly filled buffer.
  if (src->bytes.size() - src->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(src->bytes.data() + src->at, length, data);
  src->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// A photo that is missing or cannot be decoded gives null, and the résumé is laid out without one
// instead of failing.
std::shared_ptr<cairo_surface_t> load_photo(const std::vector<uint8_t>& png) {
  if (png.empty()) return nullptr;
  PngSource src{png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png, &src);
  // Cairo reports failure through an error surface and not a null pointer, hence the status test;
  // the surface is released on that path too.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(s) <= 0) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return std::shared_ptr<cairo_surface_t>(s, SurfaceCloser{});
}

// The attribute text of a cairo link: the address in single quotes, quotes and backslashes
// escaped.
std::string link_attributes(const std::string& url) {
  std::string out = "uri='";
  for (char c : url) {
    // An unescaped quote would end the value early: a'b has to be written as uri='a\'b'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// Font maps kept between layouts: a new one loads the large CJK faces again, which costs more
// than the rest of a preview. A map serves one layout at a time (pango's maps are not safe to
// share between threads); a layout takes one from the pool and gives it back when it ends.
class FontMapPool {
 public:
  // Hands out a map whose deleter returns it to the pool. The borrower is the whole
  // `ResumeLayout`, which keeps the map until it is destroyed, so drawing after layout does not
  // share it with another thread.
  Result<std::shared_ptr<PangoFontMap>> take() {
    PangoFontMap* map = nullptr;
    {
      // The lock covers the list alone; a new map is made outside it, so one thread loading fonts
      // does not hold up another that could reuse a map.
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        map = free_.back();
        free_.pop_back();
      }
    }
    if (map == nullptr) {
      auto made = new_document_font_map();
      if (!made) return std::move(made).error();
      map = made.value();
    }
    return std::shared_ptr<PangoFontMap>(map, [this](PangoFontMap* m) { give_back(m); });
  }

 private:
  void give_back(PangoFontMap* map) {
    std::lock_guard lock(mutex_);
    // At most four idle maps are kept. After a burst of more layouts at once, the surplus maps are
    // released as they come back.
    if (free_.size() < 4) {
      free_.push_back(map);
    } else {
      g_object_unref(map);
    }
  }
  std::mutex mutex_;
  std::vector<PangoFontMap*> free_;
};

FontMapPool& font_maps() {
  // Never destroyed: the maps it holds live as long as the process.
  static auto* pool = new FontMapPool;
  return *pool;
}

}  // namespace

struct ResumeLayout::Impl {
  // The order of these members matters: they are destroyed from the last to the first, so the
  // layouts in `columns` and then the context are gone before `fonts` gives the map back to the
  // pool, where another thread may take it at once.
  std::shared_ptr<PangoFontMap> fonts;
  std::shared_ptr<PangoContext> context;
  Metrics m;
  std::string title;
  std::vector<Column> columns;
  std::vector<std::vector<PlacedRow>> pages;
  std::vector<PlacedBox> boxes;
  double bottom = 0;
  bool fits = true;

  // Draws in points from the page's top-left corner, so a caller with another resolution scales
  // the context first. `page` must be below `pages.size()`. White goes down first, then the side
  // tint, then the rows over both.
  void draw_page(cairo_t* cr, size_t page) const {
    cairo_set_source_rgb(cr, kWhite.r, kWhite.g, kWhite.b);
    cairo_paint(cr);
    if (m.sidebar) {
      // The tint covers the page's full height on each page, also where the side column has no
      // rows left.
      const Rgb side = tint(m.accent, 0.10);
      cairo_set_source_rgb(cr, side.r, side.g, side.b);
      cairo_rectangle(cr, 0, 0, m.side_width, kPageHeight);
      cairo_fill(cr);
    }
    for (const PlacedRow& placed : pages[page]) {
      for (const Piece& p : placed.row->pieces) draw_piece(cr, p, placed.x, placed.y);
    }
  }

  static void draw_piece(cairo_t* cr, const Piece& p, double x0, double y0) {
    const double x = x0 + p.x;
    const double y = y0 + p.y;
    // The tag encloses the drawing below, and cairo takes the link's clickable area from what is
    // drawn between begin and end. Image surfaces ignore the tag.
    if (!p.url.empty()) cairo_tag_begin(cr, CAIRO_TAG_LINK, link_attributes(p.url).c_str());
    switch (p.kind) {
      case Piece::Kind::Layout:
        cairo_set_source_rgb(cr, p.colour.r, p.colour.g, p.colour.b);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, p.layout.get());
        break;
      case Piece::Kind::Line:
        cairo_set_source_rgb(cr, p.colour.r, p.colour.g, p.colour.b);
        // For a single line the current point is the baseline, not the top-left corner as for a
        // layout; `paragraph_rows` has set `y` to match.
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout_line(cr, p.line);
        break;
      case Piece::Kind::Rule:
        cairo_set_source_rgb(cr, p.colour.r, p.colour.g, p.colour.b);
        cairo_rectangle(cr, x, y, p.width, p.height);
        cairo_fill(cr);
        break;
      case Piece::Kind::Photo: {
        // The clip and scale below would otherwise stay in force for the pieces drawn after the
        // photo.
        cairo_save(cr);
        const double sw = cairo_image_surface_get_width(p.photo.get());
        const double sh = cairo_image_surface_get_height(p.photo.get());
        cairo_rectangle(cr, x, y, p.width, p.height);
        cairo_clip(cr);
        // The larger factor fills the box, and the clip cuts the overhang evenly. A 600 by 600
        // image in the 70.9 by 94.5 box is scaled by 0.1575 to 94.5 square and shifted left by
        // 11.8.
        const double scale = std::max(p.width / sw, p.height / sh);
        cairo_translate(cr, x + (p.width - sw * scale) / 2, y + (p.height - sh * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, p.photo.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        break;
      }
    }
    if (!p.url.empty()) cairo_tag_end(cr, CAIRO_TAG_LINK);
  }
};

// The special members are defined here, where `Impl` is a complete type, because destroying its
// owner needs that. A moved-from `ResumeLayout` has no `Impl`, so the accessors below must not be
// called on it.
ResumeLayout::ResumeLayout(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResumeLayout::ResumeLayout(ResumeLayout&&) noexcept = default;
ResumeLayout& ResumeLayout::operator=(ResumeLayout&&) noexcept = default;
ResumeLayout::~ResumeLayout() = default;

int ResumeLayout::page_count() const {
  return static_cast<int>(impl_->pages.size());
}
bool ResumeLayout::fits() const {
  return impl_->fits;
}
const std::vector<PlacedBox>& ResumeLayout::boxes() const {
  return impl_->boxes;
}
double ResumeLayout::page_bottom() const {
  return impl_->bottom;
}

Result<std::string> ResumeLayout::pdf() const {
  // Declared before the surface so that it outlives it: cairo may still write to the string while
  // the surface is being destroyed, on the error returns as well.
  std::string bytes;
  Surface surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &bytes, kPageWidth, kPageHeight));
  if (auto s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_status_to_string(s)};
  }
  const std::string title = drawable_text(impl_->title);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Zennick");
  {
    Cairo cr(cairo_create(surface.get()));
    for (size_t page = 0; page < impl_->pages.size(); ++page) {
      impl_->draw_page(cr.get(), page);
      cairo_show_page(cr.get());
    }
    // An error on a cairo context sticks and turns later calls into no-ops, so one test after the
    // loop catches a failure on any page.
    if (auto s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) {
      return Error{cairo_status_to_string(s)};
    }
  }
  // Finishing writes out the rest of the PDF, so the bytes are incomplete before this call, and
  // the status test has to follow it to catch a failed write.
  cairo_surface_finish(surface.get());
  if (auto s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
    return Error{cairo_status_to_string(s)};
  }
  return bytes;
}

Result<std::vector<std::string>> ResumeLayout::page_pngs(double dpi) const {
  // Layout is in points, 72 to the inch. At 96 dpi the scale is 4/3 and an A4 page becomes 794 by
  // 1123 pixels, rounded from 793.7 and 1122.5.
  const double scale = dpi / 72;
  const int w = static_cast<int>(std::lround(kPageWidth * scale));
  const int h = static_cast<int>(std::lround(kPageHeight * scale));
  std::vector<std::string> out;
  for (size_t page = 0; page < impl_->pages.size(); ++page) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (auto s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) {
      return Error{cairo_status_to_string(s)};
    }
    {
      // The inner scope releases the context before the finished surface is encoded.
      Cairo cr(cairo_create(surface.get()));
      cairo_scale(cr.get(), scale, scale);
      impl_->draw_page(cr.get(), page);
      if (auto s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) {
        return Error{cairo_status_to_string(s)};
      }
    }
    std::string png;
    if (auto s = cairo_surface_write_to_png_stream(surface.get(), append_to_string, &png);
        s != CAIRO_STATUS_SUCCESS) {
      return Error{cairo_status_to_string(s)};
    }
    out.push_back(std::move(png));
  }
  return out;
}

namespace {

// Does the whole layout in a fixed order: font map, context, measures, rows for each column, then
// pagination once the columns are in their final place. It can fail when no font map can be made;
// a bad photo is not an error.
Result<std::unique_ptr<ResumeLayout::Impl>> build(const ResumeDocument& doc, bool tight) {
  auto fonts = font_maps().take();
  if (!fonts) return std::move(fonts).error();
  auto impl = std::make_unique<ResumeLayout::Impl>();
  impl->fonts = std::move(fonts).value();
  impl->context.reset(pango_font_map_create_context(impl->fonts.get()), g_object_unref);
  PangoContext* context = impl->context.get();
  // At 72 dpi one unit of the context is one point, so text sizes, row heights and page
  // coordinates share a scale without conversion.
  pango_cairo_context_set_resolution(context, 72);
  // Han characters share code points across languages; the language steers pango to the Chinese
  // forms.
  pango_context_set_language(context, pango_language_from_string("zh-cn"));
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinted metrics would round glyph widths to whole pixels. Without them the text has the same
  // widths in the PDF and in a PNG of any resolution, so one layout serves both.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);

  impl->m = metrics_for(doc.style, tight);
  impl->title = doc.title;
  const Metrics& m = impl->m;
  Builder b(context, m);
  const auto photo = load_photo(doc.photo_png);
  const double top = m.margin;
  impl->bottom = kPageHeight - m.margin;

  if (m.sidebar) {
    // The padding on both sides of the tint and left of the main text. The side text is 175.7 - 2
    // * 25.5 = 124.7 points wide; the main column starts at 201.3 and is 343.0 wide with the
    // normal margin.
    const double pad = 9 * kPointsPerMm;
    Column side{.x = pad, .width = m.side_width - 2 * pad, .rows = {}, .side = true};
    Column main{.x = m.side_width + pad,
                .width = kPageWidth - m.side_width - pad - m.margin,
                .rows = {},
                .side = false};
    // The header is split over the columns: photo and contacts at the side, name and role in the
    // main column.
    b.header_rows(side, doc, true, true, photo);
    b.header_rows(main, doc, false, false, photo);
    bool first_side = true, first_main = true;
    for (const DocSection& s : doc.sections) {
      if (s.empty()) continue;
      if (s.side) {
        // The gap above the heading is dropped when the column has no header row; after a header
        // the heading keeps its gap.
        b.section_rows(side, s, first_side && side.rows.empty());
        first_side = false;
      } else {
        b.section_rows(main, s, first_main && main.rows.empty());
        first_main = false;
      }
    }
    impl->columns.push_back(std::move(side));
    impl->columns.push_back(std::move(main));
  } else {
    Column main{.x = m.margin, .width = kPageWidth - 2 * m.margin, .rows = {}, .side = false};
    b.header_rows(main, doc, true, true, photo);
    bool first = true;
    for (const DocSection& s : doc.sections) {
      if (s.empty()) continue;
      b.section_rows(main, s, first && main.rows.empty());
      first = false;
    }
    impl->columns.push_back(std::move(main));
  }

  // Each column flows over pages of its own; the document has as many pages as the longest.
  for (const Column& col : impl->columns) {
    auto pages = paginate(col, top, impl->bottom);
    // Grows the list when a later column is longer. A column that ends earlier adds no rows to the
    // remaining pages.
    if (impl->pages.size() < pages.size()) impl->pages.resize(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      for (const PlacedRow& placed : pages[p]) {
        impl->pages[p].push_back(placed);
        // Boxes are listed column by column and not page by page, so with a sidebar the page
        // numbers start again from 0 when the main column begins.
        impl->boxes.push_back(PlacedBox{placed.row->kind, placed.row->label, static_cast<int>(p),
                                        placed.y, placed.y + placed.row->box_height, col.side,
                                        placed.row->group});
      }
    }
  }
  if (impl->pages.empty()) impl->pages.resize(1);
  return impl;
}

}  // namespace

Result<ResumeLayout> lay_out(const ResumeDocument& doc) {
  // One-page style uses the tight measures straight away; there is no looser attempt before it.
  auto impl = build(doc, doc.style.one_page);
  if (!impl) return std::move(impl).error();
  // A one-page résumé that still spills over is returned with all its pages and `fits` false,
  // leaving the choice to the caller. Without one-page style `fits` stays true whatever the page
  // count.
  if (doc.style.one_page) impl.value()->fits = impl.value()->pages.size() <= 1;
  // Rows keep pointers into their columns: the Impl is never copied, only its owner moved.
  return ResumeLayout(std::move(impl).value());
}

// Builds the page as a string, with the photo embedded as base64 and the style in the head. Side
// and main content are gathered separately and joined at the end, so sections may alternate
// between the columns in the document's order.
std::string resume_document_html(const ResumeDocument& doc) {
  const Metrics m = metrics_for(doc.style, doc.style.one_page);
  // CSS has 96 pixels to the inch against 72 points, hence 4/3, rounded to whole pixels: a 10
  // point body becomes 13 px and the 18 mm margin 68 px.
  auto px = [](double pt) { return std::to_string(static_cast<int>(std::lround(pt * 4 / 3))); };
  const std::string accent = html_escape(doc.style.accent);
  // The measures mirror the paged layout: 794 px is the A4 width at 96 dpi, and the "1a" put after
  // the accent is an alpha of 26 / 255, about the 0.10 tint used in `draw_page`.
  std::string css =
      "*{box-sizing:border-box;margin:0;padding:0}"
      "body{font-family:" +
      std::string(m.serif ? "\"Noto Serif CJK SC\",\"Songti SC\",serif"
                          : "\"Noto Sans CJK SC\",\"PingFang SC\",\"Microsoft YaHei\",sans-serif") +
      ";color:#1f2937;font-size:" + px(m.body) + "px;line-height:" + std::to_string(m.line) +
      ";background:#fff}"
      ".page{max-width:794px;margin:0 auto;padding:" +
      px(m.margin) +
      "px;display:flex;gap:24px}"
      ".side{width:" +
      px(m.side_width) + "px;flex:none;background:" + accent +
      "1a;padding:24px}.main{flex:1}"
      "h1{font-size:" +
      px(m.body + 12) + "px;color:" + (m.serif ? "#1f2937" : accent) +
      "}.role{font-size:" + px(m.body + 2) +
      "px;color:#4b5563}.contacts{margin:4px 0 12px}.contacts a{color:" + accent +
      ";margin-right:14px}"
      "h2{font-size:" +
      px(m.body + 2) + "px;color:" + (m.serif ? "#1f2937" : accent) +
      ";border-bottom:1.5px solid " + (m.serif ? "#1f2937" : accent) +
      ";margin:14px 0 6px;padding-bottom:2px}"
      ".entry{margin-bottom:8px;break-inside:avoid}.entry .top{display:flex;justify-content:"
      "space-between;font-weight:bold}.entry .dates{font-weight:normal;color:#4b5563}"
      ".entry .place{color:#4b5563}ul{padding-left:1.2em}p{white-space:pre-wrap}"
      "img.photo{width:94px;height:125px;object-fit:cover;float:right}"
      ".side img.photo{float:none;display:block;margin:0 auto 12px}" +
      (m.centred_head ? std::string("header{text-align:center}") : std::string()) +
      "@media print{.page{padding:0}}";
  auto section_html = [](const DocSection& s) {
    std::string out = "<section><h2>" + html_escape(s.title) + "</h2>";
    std::string_view text = s.text;
    // Text stays one paragraph, since the style sheet's pre-wrap shows its line feeds, blank lines
    // included; the paged layout drops those.
    if (!text.empty()) out += "<p>" + html_escape(text) + "</p>";
    for (const DocEntry& e : s.entries) {
      std::string title = e.role;
      if (!e.organisation.empty()) title += title.empty() ? e.organisation : " · " + e.organisation;
      out += "<div class=\"entry\"><div class=\"top\"><span>" + html_escape(title) +
             "</span><span class=\"dates\">" + html_escape(e.dates) + "</span></div>";
      if (!e.location.empty()) out += "<div class=\"place\">" + html_escape(e.location) + "</div>";
      if (!e.bullets.empty()) {
        out += "<ul>";
        for (const std::string& b : e.bullets) out += "<li>" + html_escape(b) + "</li>";
        out += "</ul>";
      }
      out += "</div>";
    }
    for (const std::string& item : s.items) out += "<p>" + html_escape(item) + "</p>";
    return out + "</section>";
  };
  std::string photo;
  if (!doc.photo_png.empty()) {
    photo = "<img class=\"photo\" alt=\"\" src=\"data:image/png;base64," +
            util::base64::encode(doc.photo_png) + "\">";
  }
  std::string contacts = "<div class=\"contacts\">";
  for (size_t i = 0; i < doc.contacts.size(); ++i) {
    contacts += (i ? " | " : "") + html_escape(doc.contacts[i]);
  }
  if (!doc.links.empty()) contacts += "<br>";
  for (const DocLink& l : doc.links) {
    contacts += "<a href=\"" + html_escape(l.url) + "\">" + html_escape(l.label) + "</a>";
  }
  contacts += "</div>";
  // The photo comes before the name because a float sits beside what follows it in the markup. In
  // the sidebar template it goes into the aside instead.
  std::string head = "<header>" + std::string(m.sidebar ? "" : photo);
  if (!doc.name.empty()) head += "<h1>" + html_escape(doc.name) + "</h1>";
  if (!doc.target_role.empty())
    head += "<div class=\"role\">" + html_escape(doc.target_role) + "</div>";
  if (!m.sidebar) head += contacts;
  head += "</header>";
  // `side` gets content in the sidebar template alone; in the others a section's own `side` mark
  // is ignored and everything goes to `main`.
  std::string side, main = head;
  if (m.sidebar) side = photo + contacts;
  for (const DocSection& s : doc.sections) {
    // The same test as in `build`, so a section without content leaves no bare heading in either
    // output.
    if (s.empty()) continue;
    (m.sidebar && s.side ? side : main) += section_html(s);
  }
  std::string body = "<div class=\"page\">";
  if (m.sidebar) body += "<aside class=\"side\">" + side + "</aside>";
  body += "<main class=\"main\">" + main + "</main></div>";
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n<title>" +
         html_escape(doc.title) + "</title>\n<style>" + css + "</style>\n</head>\n<body>\n" + body +
         "\n</body>\n</html>\n";
}

}  // namespace exporting
