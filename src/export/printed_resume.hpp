#pragma once
// What an exported résumé shows, whatever the format: its title, then each visible section in
// order with its heading and plain text. The certificate section also lists the linked
// certificates after the text written in it.
#include <string>
#include <vector>

#include "models/records.hpp"

namespace exporting {

struct PrintedSection {
  std::string title;
  std::string text;  // plain text; line feeds separate lines
};

struct PrintedResume {
  std::string title;
  std::vector<PrintedSection> sections;
};

// The section whose text is followed by the linked certificates.
inline constexpr const char* kCertSectionType = "cert";

// Hidden sections are left out. An identity document adds one line with its type's name only;
// any other certificate adds "name（type）" and one line "field：value" per plain value of a field
// that describes the qualification (name, level, school, issuer, dates, number). With no
// certificates the texts are the sections' own, unchanged.
PrintedResume printed_resume(const Resume& resume, const std::vector<LinkedCertSummary>& certs);

}  // namespace exporting
