/*
 * Builds one self-contained HTML page from a printed résumé by joining fixed template pieces
 * around escaped text. The sections are assembled first, in the order given and without skipping
 * empty ones, then wrapped with the head, the style rules and the title. Titles and section texts
 * pass through the escaper before they meet any markup, so the only tags in the result come from
 * the constants here.
 */
#include "export/resume_html.hpp"

namespace exporting {
namespace {

// The document around the title (twice) and the sections. The style rules are part of the
// exported file's format: keep them byte for byte.
constexpr std::string_view kBeforeTitle = R"tpl(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<title>)tpl";
constexpr std::string_view kBetweenTitles = R"tpl(</title>
<style>
    * { margin: 0; padding: 0; box-sizing: border-box; }
    body { font-family: -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif; color: #1e293b; line-height: 1.6; padding: 40px; max-width: 800px; margin: 0 auto; }
    h1 { font-size: 24px; text-align: center; margin-bottom: 32px; color: #1e293b; }
    .block { margin-bottom: 24px; }
    .block h2 { font-size: 16px; font-weight: 600; color: #334155; border-bottom: 2px solid #6366f1; padding-bottom: 6px; margin-bottom: 12px; }
    .block .content { font-size: 14px; color: #475569; white-space: pre-wrap; }
    @media print {
        body { padding: 20px; }
        .block { page-break-inside: avoid; }
    }
</style>
</head>
<body>
<h1>)tpl";
constexpr std::string_view kBeforeSections = "</h1>\n";
constexpr std::string_view kAfterSections = "\n</body>\n</html>";

constexpr std::string_view kSectionOpen = "<section class=\"block\">\n                <h2>";
// Text must follow the opening div directly: the content style is pre-wrap, so a line feed or
// indent added here would show on the page.
constexpr std::string_view kSectionMiddle = "</h2>\n                <div class=\"content\">";
constexpr std::string_view kSectionClose = "</div>\n            </section>";

// Copies the stretches between matches into a new string. `from` must not be empty, or `start`
// would never advance and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    // Resumes after the match in the source, so inserted text is not searched again; "&" becoming
    // "&amp;" would otherwise match forever.
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out(text);
  // "&" first, so the entities made by the later replacements are not escaped again.
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  replace_all(out, "\"", "&quot;");
  return out;
}

std::string build_html_document(const PrintedResume& printed) {
  std::string sections;
  for (const PrintedSection& section : printed.sections) {
    std::string content = html_escape(section.text);
    // Runs after escaping, which would turn the tag into "&lt;br/&gt;". The line feed itself goes,
    // since pre-wrap would show a second break.
    replace_all(content, "\n", "<br/>");
    sections.append(kSectionOpen);
    sections.append(html_escape(section.title));
    sections.append(kSectionMiddle);
    sections.append(content);
    sections.append(kSectionClose);
  }
  const std::string title = html_escape(printed.title);
  std::string doc;
  // Only a capacity estimate: the 64 covers the two short constants, 22 bytes together.
  doc.reserve(kBeforeTitle.size() + kBetweenTitles.size() + 2 * title.size() + sections.size() +
              64);
  doc.append(kBeforeTitle);
  doc.append(title);
  doc.append(kBetweenTitles);
  doc.append(title);
  doc.append(kBeforeSections);
  doc.append(sections);
  doc.append(kAfterSections);
  return doc;
}

}  // namespace exporting
