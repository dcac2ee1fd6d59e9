#pragma once
// The built résumé: what it shows (ResumeDocument, made by the résumé service from the stored
// résumé), laid out on A4 pages by one of three templates (ResumeLayout), and drawn from that one
// layout as a PDF or as page pictures for the preview. The HTML form shows the same content in
// the same template's look.
//
// Templates: "clean" (one column, sans-serif, name and headings in the accent colour),
// "sidebar" (a tinted side column with the photo, contacts and the sections marked `side`, the
// rest beside it) and "classic" (one column, serif, centred head, ruled headings). Pages break
// between rows only: a heading stays with what follows it, an entry that fits on a page is never
// split, long text breaks between lines. "压缩到一页" tightens margins and spacing; the layout
// says when the content still takes more than one page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "models/records.hpp"
#include "util/result.hpp"

namespace exporting {

struct DocLink {
  std::string label;  // shown text
  std::string url;    // target; "mailto:" for an e-mail address
};

// One entry as printed: "2020.09 – 2024.06", role, organisation, location, bullets.
struct DocEntry {
  std::string dates;
  std::string role;
  std::string organisation;
  std::string location;
  std::vector<std::string> bullets;
};

struct DocSection {
  std::string title;
  std::string text{};                // free text; line feeds separate paragraphs
  std::vector<DocEntry> entries{};   // after the text
  std::vector<std::string> items{};  // plain lines after the entries (linked certificates)
  bool side = false;                 // in the side column of the "sidebar" template
  bool empty() const { return text.empty() && entries.empty() && items.empty(); }
};

struct ResumeDocument {
  std::string title;  // the PDF's title metadata
  std::string name;
  std::string target_role;
  std::vector<std::string> contacts;  // phone, city, … shown as text
  std::vector<DocLink> links;         // e-mail and web links, clickable
  std::vector<uint8_t> photo_png;     // empty: no photo
  std::vector<DocSection> sections;   // empty sections are left out when laid out
  ResumeStyle style;
};

// What the layout placed, for checking page breaks: headings, entries and text lines with the
// page (from 0) and the vertical extent (points from the page's top) each occupies.
struct PlacedBox {
  enum class Kind { Header, Heading, Entry, Line } kind;
  std::string label;  // the heading's title, the entry's role and organisation, the line's text
  int page = 0;
  double top = 0;
  double bottom = 0;
  bool side = false;  // in the side column
  int entry = -1;     // the rows of one entry share this number; -1 outside entries
};

class ResumeLayout {
 public:
  struct Impl;
  explicit ResumeLayout(std::unique_ptr<Impl> impl);
  ResumeLayout(ResumeLayout&&) noexcept;
  ResumeLayout& operator=(ResumeLayout&&) noexcept;
  ~ResumeLayout();

  int page_count() const;
  // False when "压缩到一页" is on and the content still takes more than one page.
  bool fits() const;
  const std::vector<PlacedBox>& boxes() const;
  // The usable bottom of a page, in points from its top (boxes end at or above it).
  double page_bottom() const;

  // The whole PDF file: A4, fonts embedded as subsets, text selectable, links clickable.
  Result<std::string> pdf() const;
  // Each page as a PNG at `dpi` dots per inch.
  Result<std::vector<std::string>> page_pngs(double dpi) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// Lays the document out; fails only when the document fonts are missing.
Result<ResumeLayout> lay_out(const ResumeDocument& doc);

// The HTML document of the same content in the template's look (one file, no outside requests).
std::string resume_document_html(const ResumeDocument& doc);

}  // namespace exporting
