#pragma once
// The printable PDF form of a résumé: A4 pages with the same content, in the same order, as the
// HTML document. Text is laid out with pango and drawn on cairo's PDF surface, so the fonts are
// embedded as subsets and the text stays selectable and searchable.
#include <string>
#include <vector>

#include "export/printed_resume.hpp"
#include "models/records.hpp"
#include "util/result.hpp"

namespace exporting {

// The whole PDF file. Pages break between lines of text, never through one, and a section
// heading is never left alone at the foot of a page. Fails with cairo's text when the surface
// reports an error.
Result<std::string> render_pdf(const PrintedResume& printed);

inline Result<std::string> render_resume_pdf(const Resume& resume,
                                             const std::vector<LinkedCertSummary>& certs = {}) {
  return render_pdf(printed_resume(resume, certs));
}

}  // namespace exporting
