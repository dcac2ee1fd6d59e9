#pragma once
// The printable HTML form of a résumé: its title as heading, then each printed section with its
// heading and its text escaped.
#include <string>
#include <string_view>

#include "export/printed_resume.hpp"
#include "models/records.hpp"

namespace exporting {

// Replaces, in this order, & < > and the double quote by their entities; the apostrophe stays.
std::string html_escape(std::string_view text);

// The whole document, byte for byte, without a final line feed. Line feeds in section texts
// become "<br/>".
std::string build_html_document(const PrintedResume& printed);
// The document of the résumé's printed form (hidden sections left out, certificates listed).
inline std::string build_html_document(const Resume& resume,
                                       const std::vector<LinkedCertSummary>& certs = {}) {
  return build_html_document(printed_resume(resume, certs));
}

}  // namespace exporting
