#include "export/printed_resume.hpp"

namespace exporting {
namespace {

std::string cert_lines(const std::vector<LinkedCertSummary>& certs) {
  std::string out;
  for (const LinkedCertSummary& cert : certs) {
    if (!out.empty()) out += '\n';
    out += cert.name + "（" + cert.type_name + "）";
    for (const LinkedCertSummary::Field& field : cert.fields) {
      out += '\n' + field.name + "：" + field.value;
    }
  }
  return out;
}

}  // namespace

PrintedResume printed_resume(const Resume& resume, const std::vector<LinkedCertSummary>& certs) {
  PrintedResume printed{resume.title, {}};
  for (const ResumeBlock& block : resume.blocks) {
    if (!block.is_visible) continue;
    PrintedSection section{block.title, block.content_json};
    if (block.block_type == kCertSectionType && !certs.empty()) {
      if (!section.text.empty() && !section.text.ends_with('\n')) section.text += '\n';
      section.text += cert_lines(certs);
    }
    printed.sections.push_back(std::move(section));
  }
  return printed;
}

}  // namespace exporting
