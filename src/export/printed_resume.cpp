#include "export/printed_resume.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace exporting {
namespace {

// A résumé goes to strangers, so a linked certificate shows what it proves, never who the
// person is: identity documents appear as a bare mention of the kind of document, and other
// certificates show only fields that describe the qualification itself. Names, birth dates,
// ethnicity, addresses and the person's own labels of identity documents stay out.

// The built-in identity documents, known by their icons (their names may be edited).
constexpr std::array<std::string_view, 3> kIdentityIcons{"id-card", "passport", "car"};
// Types the person made that hold an identity document, known by words in their names.
constexpr std::array<std::string_view, 10> kIdentityWords{
    "身份证", "护照", "驾照", "驾驶证", "签证", "户口", "居住证", "通行证", "社保", "医保"};
// Fields that describe a qualification rather than its holder.
constexpr std::array<std::string_view, 24> kQualificationFields{
    "资格名称", "证书名称", "名称",     "等级",     "级别",     "学历层次", "学历",     "学位",
    "学校",     "院校",     "专业",     "发证机构", "发证机关", "颁发机构", "签发机构", "发证单位",
    "毕业日期", "发证日期", "颁发日期", "取得日期", "获得日期", "证书编号", "编号",     "有效期"};

bool contains(auto list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::string cert_lines(const std::vector<LinkedCertSummary>& certs) {
  std::string out;
  for (const LinkedCertSummary& cert : certs) {
    if (!out.empty()) out += '\n';
    if (is_identity_document(cert)) {
      out += cert.type_name;
      continue;
    }
    out += cert.name + "（" + cert.type_name + "）";
    for (const LinkedCertSummary::Field& field : cert.fields) {
      if (!describes_qualification(field.name)) continue;
      out += '\n' + field.name + "：" + field.value;
    }
  }
  return out;
}

}  // namespace

bool is_identity_document(const LinkedCertSummary& cert) {
  if (cert.type_is_preset && contains(kIdentityIcons, cert.type_icon)) return true;
  return std::any_of(kIdentityWords.begin(), kIdentityWords.end(), [&](std::string_view word) {
    return cert.type_name.find(word) != std::string::npos;
  });
}

bool describes_qualification(std::string_view field_name) {
  return contains(kQualificationFields, field_name);
}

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
