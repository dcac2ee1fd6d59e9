// The PDF form of a résumé, read back with poppler's tools: what a reader sees and can search.
#include "export/resume_pdf.hpp"

#include <gtest/gtest.h>

#include "export/resume_html.hpp"
#include "pdf_probe.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using exporting::printed_resume;
using exporting::render_resume_pdf;
using testing_support::TempDir;

constexpr double kA4Height = 841.89;
constexpr double kMargin = 56.69;

// Sections by heading; the certificate section is the one headed 证书资质.
Resume resume_with(std::string title, std::vector<std::pair<std::string, std::string>> sections) {
  Resume r;
  r.title = std::move(title);
  int order = 0;
  for (auto& [heading, text] : sections) {
    ResumeBlock b;
    b.block_type = heading == "证书资质" ? "cert" : "other";
    b.title = heading;
    b.content_json = text;
    b.sort_order = order++;
    r.blocks.push_back(std::move(b));
  }
  return r;
}

struct PdfFixture : ::testing::Test {
  TempDir tmp;
  fs::path write(const Resume& r, const std::vector<LinkedCertSummary>& certs = {}) {
    auto bytes = render_resume_pdf(r, certs);
    EXPECT_TRUE(bytes) << bytes.error().text;
    const fs::path path = tmp / "out.pdf";
    testing_support::spit(path, bytes ? bytes.value() : "");
    return path;
  }
};

TEST_F(PdfFixture, ShowsTitleSectionsAndCertificatesInOrderWithoutHiddenSections) {
  Resume r = resume_with("张三的简历", {{"基本信息", "张三\n电话 138 0000 0000"},
                                        {"工作经历", "秘密的旧工作"},
                                        {"证书资质", "英语六级"},
                                        {"自我评价", "认真负责"}});
  r.blocks[1].is_visible = false;
  LinkedCertSummary cert{
      "c1", "学士学位证", "学历证书", {{"证书编号", "BX-2019-0042"}}, "graduation-cap", true};
  const fs::path pdf = write(r, {cert});

  const std::string text = pdf_probe::text(pdf);
  size_t at = 0;
  for (const char* expected :
       {"张三的简历", "基本信息", "电话 138 0000 0000", "证书资质", "英语六级",
        "学士学位证（学历证书）", "证书编号：BX-2019-0042", "自我评价", "认真负责"}) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " missing or out of order in:\n" << text;
    at = found;
  }
  EXPECT_EQ(text.find("工作经历"), std::string::npos);
  EXPECT_EQ(text.find("秘密的旧工作"), std::string::npos);
  EXPECT_EQ(pdf_probe::pages(pdf), 1);
}

TEST_F(PdfFixture, FontsAreEmbeddedSubsetsWithUnicodeMaps) {
  const fs::path pdf =
      write(resume_with("简历 Résumé", {{"技能特长", "C++、TypeScript 与中文排版"}}));
  const auto fonts = pdf_probe::fonts(pdf);
  ASSERT_FALSE(fonts.empty());
  for (const auto& font : fonts) {
    EXPECT_TRUE(font.embedded) << font.name;
    EXPECT_TRUE(font.subset) << font.name;
    EXPECT_TRUE(font.unicode) << font.name;
  }
  EXPECT_NE(pdf_probe::text(pdf).find("C++、TypeScript 与中文排版"), std::string::npos);
}

// Text is drawn as given: markup-like text stays literal, broken bytes and NULs do not fail.
TEST_F(PdfFixture, TextIsDrawnLiterallyWhateverItHolds) {
  const fs::path pdf =
      write(resume_with("<b>A&amp;B</b>", {{"基本信息", std::string("前\0后\xff尾", 11)}}));
  const std::string text = pdf_probe::text(pdf);
  EXPECT_NE(text.find("<b>A&amp;B</b>"), std::string::npos) << text;
  EXPECT_NE(text.find("前后"), std::string::npos) << text;
  EXPECT_NE(text.find("尾"), std::string::npos) << text;
}

// A long résumé runs over three pages; every line lands whole inside a page's text area, once,
// in order, and a heading is never the last thing on a page.
TEST_F(PdfFixture, LongResumeBreaksPagesBetweenLines) {
  std::vector<std::pair<std::string, std::string>> sections;
  int n = 0;
  for (const char* heading :
       {"基本信息", "教育背景", "工作经历", "项目经验", "技能特长", "证书资质", "自我评价"}) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "第" + std::to_string(++n) + "行内容\n";
    text.pop_back();
    sections.emplace_back(heading, text);
  }
  const fs::path pdf = write(resume_with("长简历", sections));
  EXPECT_EQ(pdf_probe::pages(pdf), 3);

  const auto words = pdf_probe::words(pdf);
  int expected = 1;
  int last_page = 0;
  for (const auto& w : words) {
    EXPECT_GE(w.y_min, kMargin - 1) << w.text << " on page " << w.page;
    EXPECT_LE(w.y_max, kA4Height - kMargin + 1) << w.text << " on page " << w.page;
    if (w.text == "第" + std::to_string(expected) + "行内容") {
      EXPECT_GE(w.page, last_page);
      last_page = w.page;
      ++expected;
    }
  }
  EXPECT_EQ(expected, n + 1) << "line " << expected << " missing or out of order";
  EXPECT_EQ(last_page, 3);

  // The last word of each full page is section text, not a heading left without its text.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i].page != words[i + 1].page) {
      EXPECT_TRUE(words[i].text.ends_with("行内容")) << words[i].text << " ends a page";
    }
  }
}

// The HTML and PDF forms come from the same printed form: with no certificates the printed
// texts are the sections' own, so the HTML document is unchanged by the certificate listing.
TEST(PrintedResume, CertificatesFollowTheCertificateSectionText) {
  Resume r = resume_with("R", {{"基本信息", "a"},
                               {"b", ""},
                               {"c", ""},
                               {"d", ""},
                               {"e", ""},
                               {"证书资质", "自己写的\n"},
                               {"自我评价", "z"}});
  EXPECT_EQ(exporting::build_html_document(r), exporting::build_html_document(r, {}));
  const std::vector<LinkedCertSummary> certs{
      {"1", "驾驶证", "驾驶证", {}, "file", false},
      {"2", "学位证", "学历证书", {{"证书编号", "X1"}, {"发证机关", "某大学"}}, "file", false}};
  const auto printed = printed_resume(r, certs);
  ASSERT_EQ(printed.sections.size(), 7u);
  EXPECT_EQ(printed.sections[5].text,
            "自己写的\n驾驶证\n学位证（学历证书）\n证书编号：X1\n发证机关：某大学");
  EXPECT_EQ(printed.sections[0].text, "a");

  r.blocks[5].content_json = "";
  EXPECT_EQ(printed_resume(r, certs).sections[5].text.substr(0, 9), "驾驶证");
  r.blocks[5].is_visible = false;
  EXPECT_EQ(printed_resume(r, certs).sections.size(), 6u);
}

// A résumé shows what a certificate proves, never who its holder is.
TEST(PrintedResume, CertificatesShowTheQualificationNotThePerson) {
  Resume r = resume_with("R", {{"证书资质", ""}});
  const std::vector<LinkedCertSummary::Field> personal{
      {"姓名", "张三"}, {"民族", "汉族"}, {"出生日期", "1990-01-02"}, {"住址", "某路1号"}};
  struct Case {
    LinkedCertSummary cert;
    std::string printed;
  };
  const std::vector<Case> cases{
      // Built-in identity documents, known by icon even when renamed: a bare mention.
      {{"1", "我的身份证", "身份证", personal, "id-card", true}, "身份证"},
      {{"2", "旅行用", "因私护照", personal, "passport", true}, "因私护照"},
      {{"3", "驾照", "机动车驾驶证", personal, "car", true}, "机动车驾驶证"},
      // Identity documents the person defined, known by their name.
      {{"4", "港澳通行证（本人）", "港澳通行证", personal, "file", false}, "港澳通行证"},
      // Qualifications: their own label and the fields that describe them.
      {{"5",
        "会计证",
        "职业资格证",
        {{"姓名", "张三"}, {"资格名称", "会计"}, {"等级", "中级"}, {"证书编号", "K9"}},
        "award",
        true},
       "会计证（职业资格证）\n资格名称：会计\n等级：中级\n证书编号：K9"},
      {{"6", "四级", "英语等级", {{"出生日期", "1990-01-02"}, {"级别", "CET-4"}}, "file", false},
       "四级（英语等级）\n级别：CET-4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed_resume(r, {c.cert}).sections[0].text, c.printed) << c.cert.type_name;
  }
}

}  // namespace
