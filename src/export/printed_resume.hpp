#pragma once
// What an exported résumé shows, whatever the format: its title, then each visible section in
// order with its heading and plain text. The certificate section also lists the linked
// certificates after the text written in it.
#include <string>
#include <string_view>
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

// An identity document, told by its type: a built-in one by its icon (身份证, 护照, 驾照), one the
// person made by words in its name (身份证, 护照, 驾照, 驾驶证, 签证, 户口, 居住证, 通行证, 社保,
// 医保).
bool is_identity_document(const LinkedCertSummary& cert);
// A field that describes a qualification rather than its holder (name, level, school, major,
// issuer, dates, number, validity), by its name.
bool describes_qualification(std::string_view field_name);

// Hidden sections are left out. An identity document adds one line with its type's name only;
// any other certificate adds "name（type）" and one line "field：value" per plain value of a field
// that describes the qualification (name, level, school, issuer, dates, number). With no
// certificates the texts are the sections' own, unchanged.
PrintedResume printed_resume(const Resume& resume, const std::vector<LinkedCertSummary>& certs);

}  // namespace exporting
