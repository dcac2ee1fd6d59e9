// The built résumé: what linked certificates show in the PDF, the file's name and links, the
// preview, and where pages break on long résumés (checked on the layout itself).
#include "export/resume_document.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pdf_probe.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/pictures.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Drives the résumé builder through a runner session and checks what reaches the exported PDF, the
// HTML and the page preview, then calls the layout directly to check page breaks. The session
// tests share a fixture whose members initialise in declaration order, so the temporary folder
// must come first, the session that uses it next and the résumé it creates last. Certificates are
// created and linked, the PDF is exported, and poppler's tools turn it back into text to search.
// The layout tests need no session: they build documents in memory and inspect the placed boxes.
struct BuiltResume : ::testing::Test {
  TempDir tmp;
  fs::path desktop = tmp / "desktop";
  CtlSession ctl{tmp / "data", {"--desktop-dir", desktop.string()}};
  // A snapshot from creation: later edits do not reach it, so tests take only ids and the starting
  // style from it.
  json r = ctl.ok("create_resume", {{"title", "内部名称"}, {"templateId", "clean"}});

  // Creates a certificate of the named type and links it to the fixture's résumé at once, so the
  // order of calls is the order of linking.
  std::string make_cert(const std::string& type_name, const std::string& label,
                        const std::map<std::string, std::string>& values) {
    json type;
    for (const json& t : ctl.ok("list_cert_types")) {
      if (t["name"] == type_name) type = t;
    }
    json list = json::array();
    for (const json& f : type["fields"]) {
      auto v = values.find(f["fieldName"].get<std::string>());
      if (v == values.end()) continue;
      list.push_back({{"id", ""},
                      {"fieldId", f["id"]},
                      {"valueText", v->second},
                      {"isEncrypted", f["isEncrypted"]}});
    }
    const std::string id =
        ctl.ok("create_cert",
               {{"typeId", type["id"]}, {"name", label}, {"notes", ""}, {"values", list}})["id"];
    ctl.ok("link_cert_to_resume", {{"resumeId", r["id"]}, {"certId", id}});
    return id;
  }

  std::string pdf_text() {
    const std::string path =
        ctl.ok("export_resume_document", {{"resumeId", r["id"]}, {"format", "pdf"}});
    return pdf_probe::text(path);
  }
};

TEST_F(BuiltResume, CertificatesShowOnlyWhatTheLinkChose) {
  const std::string id_card = make_cert("身份证", "我的身份证",
                                        {{"姓名", "张三"},
                                         {"住址", "北京市东城区某胡同1号"},
                                         {"民族", "汉族"},
                                         {"出生日期", "1990-01-02"},
                                         {"身份证号", "110101199003074514"}});
  const std::string diploma = make_cert(
      "学历证书", "我的毕业证",
      {{"姓名", "张三"}, {"学校", "某某大学"}, {"学历层次", "本科"}, {"证书编号", "BX-2019-0042"}});
  std::string text = pdf_text();
  // No fields have been chosen yet, so this is the default output: the identity card shrinks to a
  // fixed remark, while the diploma prints school, level and number.
  for (const char* shown : {"证书资质", "身份证（已核验）", "学历证书", "学校：某某大学",
                            "学历层次：本科", "证书编号：BX-2019-0042"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " missing in:\n" << text;
  }
  // Labels are checked as well as values, because a label alone would already tell that the field
  // is filled in.
  for (const char* hidden : {"某胡同", "住址", "汉族", "民族", "1990-01-02", "110101199003074514",
                             "我的身份证", "我的毕业证", "姓名", "内部名称"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " printed in:\n" << text;
  }

  // The link's choice: the offered fields never include the encrypted number.
  const json offered =
      ctl.ok("list_resume_cert_fields", {{"resumeId", r["id"]}, {"certId", id_card}});
  std::map<std::string, std::string> ids;
  for (const json& f : offered) {
    ids[f["name"]] = f["fieldId"];
    EXPECT_FALSE(f["chosen"].get<bool>()) << f["name"];
  }
  // The address is hidden by default yet may be chosen; the encrypted number is not even offered.
  EXPECT_EQ(ids.count("身份证号"), 0u);
  EXPECT_EQ(ids.count("住址"), 1u);
  ctl.ok("set_resume_cert_fields",
         {{"resumeId", r["id"]}, {"certId", id_card}, {"fieldIds", json::array({ids["姓名"]})}});
  const json diploma_fields =
      ctl.ok("list_resume_cert_fields", {{"resumeId", r["id"]}, {"certId", diploma}});
  json only_school = json::array();
  for (const json& f : diploma_fields) {
    if (f["name"] == "学校") only_school.push_back(f["fieldId"]);
  }
  json stored = ctl.ok("set_resume_cert_fields",
                       {{"resumeId", r["id"]}, {"certId", diploma}, {"fieldIds", only_school}});
  // Index 1 because make_cert linked the identity card first and the diploma second.
  EXPECT_EQ(stored["certLinks"][1]["fieldIds"], only_school);
  text = pdf_text();
  // A choice replaces the default: the card's fixed remark gives way to the chosen name, and the
  // diploma loses its number.
  EXPECT_NE(text.find("身份证（姓名：张三）"), std::string::npos) << text;
  EXPECT_NE(text.find("学历证书（学校：某某大学）"), std::string::npos) << text;
  EXPECT_EQ(text.find("BX-2019-0042"), std::string::npos) << text;

  EXPECT_EQ(ctl.error("set_resume_cert_fields",
                      {{"resumeId", r["id"]}, {"certId", diploma}, {"fieldIds", {"nope"}}}),
            "数据库错误: 只能选择这个证书未加密且已填写的字段");
  EXPECT_EQ(ctl.error("list_resume_cert_fields", {{"resumeId", r["id"]}, {"certId", "nope"}}),
            "未找到: 这份简历没有关联这个证书");
}

TEST_F(BuiltResume, FileIsNamedForThePersonAndTheRoleWithLinksAndEmbeddedFonts) {
  ctl.ok("set_resume_header",
         {{"resumeId", r["id"]},
          {"header",
           {{"name", "张三"},
            {"targetRole", "前端/工程师"},
            {"phone", "13800000000"},
            {"email", "z@example.com"},
            {"city", "北京"},
            {"links", {{{"label", "作品集"}, {"url", "https://example.com/zs"}}}}}}});
  ctl.ok("update_resume_block", {{"blockId", r["blocks"][6]["id"]}, {"content", "认真负责"}});
  const std::string first =
      ctl.ok("export_resume_document", {{"resumeId", r["id"]}, {"format", "pdf"}});
  const std::string second =
      ctl.ok("export_resume_document", {{"resumeId", r["id"]}, {"format", "pdf"}});
  const std::string html =
      ctl.ok("export_resume_document", {{"resumeId", r["id"]}, {"format", "html"}});
  // A slash cannot stand in a file name and turns into a space. The second PDF finds the first
  // one's name taken and gets "_2"; the HTML file differs in its extension, so it needs no number.
  EXPECT_EQ(fs::path(first).filename(), "张三_前端 工程师_简历.pdf");
  EXPECT_EQ(fs::path(second).filename(), "张三_前端 工程师_简历_2.pdf");
  EXPECT_EQ(fs::path(html).filename(), "张三_前端 工程师_简历.html");

  // The link targets are listed separately from the page text. The e-mail address was given bare
  // and has to come out as a mailto link.
  const std::string urls = pdf_probe::run("pdfinfo -url " + pdf_probe::quoted(first));
  EXPECT_NE(urls.find("https://example.com/zs"), std::string::npos) << urls;
  EXPECT_NE(urls.find("mailto:z@example.com"), std::string::npos) << urls;
  for (const auto& font : pdf_probe::fonts(first)) {
    EXPECT_TRUE(font.embedded && font.subset) << font.name;
  }
  const std::string text = pdf_probe::text(first);
  for (const char* shown : {"张三", "前端/工程师", "13800000000", "自我评价", "认真负责"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  }
  // Empty sections are left out.
  EXPECT_EQ(text.find("工作经历"), std::string::npos) << text;
  const std::string page = testing_support::slurp(html);
  EXPECT_NE(page.find("href=\"https://example.com/zs\""), std::string::npos);
  EXPECT_EQ(page.find("工作经历"), std::string::npos);

  // Without a name or role the résumé's title names the file.
  const json other = ctl.ok("create_resume", {{"title", "100%/草稿"}, {"templateId", "clean"}});
  EXPECT_EQ(
      fs::path(ctl.ok("export_resume_document", {{"resumeId", other["id"]}, {"format", "pdf"}})
                   .get<std::string>())
          .filename(),
      "100% 草稿_简历.pdf");
  EXPECT_EQ(ctl.error("export_resume_document", {{"resumeId", r["id"]}, {"format", "docx"}}),
            "PDF导出错误: 导出格式只能是 pdf 或 html");
}

TEST_F(BuiltResume, PreviewShowsThePagesAndWhetherOnePageFits) {
  const std::string work = r["blocks"][2]["id"];
  // Twelve entries of two bullets overflow onto a second page in the starting style, yet are few
  // enough for the one-page setting below to pull back. Changing their number or wording can upset
  // both expectations.
  for (int i = 0; i < 12; ++i) {
    ctl.ok("add_resume_entry",
           {{"blockId", work},
            {"entry",
             {{"start", "2019-01"},
              {"end", "2020-01"},
              {"current", false},
              {"organisation", "公司" + std::to_string(i)},
              {"role", "工程师"},
              {"location", ""},
              {"bullets", {"负责设计与实现，按时交付", "维护与优化已有系统的性能"}}}}});
  }
  json preview = ctl.ok("preview_resume", {{"resumeId", r["id"]}});
  EXPECT_EQ(preview["pageCount"], 2);
  EXPECT_EQ(preview["pages"].size(), 2u);
  // Without the one-page setting, two pages still count as fitting.
  EXPECT_TRUE(preview["fits"].get<bool>());
  const auto page = testing_support::parse_data_url(preview["pages"][0]);
  EXPECT_EQ(page.mime, "image/png");
  const auto info = testing_support::decode_info(page.bytes);
  EXPECT_EQ(info.width, 794);
  EXPECT_EQ(info.height, 1123);

  // The whole style object is sent back with one flag changed, so the other settings keep their
  // values from creation.
  json style = r["style"];
  style["onePage"] = true;
  ctl.ok("set_resume_style", {{"resumeId", r["id"]}, {"style", style}});
  preview = ctl.ok("preview_resume", {{"resumeId", r["id"]}});
  EXPECT_EQ(preview["pageCount"], 1) << "tightened, twelve short entries fit on one page";
  EXPECT_TRUE(preview["fits"].get<bool>());
  // This makes 24 entries, too many to tighten onto one page: `fits` turns false and the preview
  // reports two pages again.
  for (int i = 0; i < 12; ++i) {
    ctl.ok("add_resume_entry", {{"blockId", work},
                                {"entry",
                                 {{"start", ""},
                                  {"end", ""},
                                  {"current", false},
                                  {"organisation", "更多"},
                                  {"role", ""},
                                  {"location", ""},
                                  {"bullets", {"一", "二", "三"}}}}});
  }
  preview = ctl.ok("preview_resume", {{"resumeId", r["id"]}});
  EXPECT_FALSE(preview["fits"].get<bool>());
  EXPECT_EQ(preview["pageCount"], 2);
}

// ---- Page breaks, on the layout ----

exporting::ResumeDocument long_document(const std::string& template_id, int seed) {
  // Every amount below is computed from the seed, so the template and seed in a failure message
  // are enough to rebuild the document.
  exporting::ResumeDocument doc;
  doc.name = "张三";
  doc.target_role = "工程师";
  doc.contacts = {"13800000000", "北京"};
  doc.style.template_id = template_id;
  doc.style.font_size = 9 + seed % 5;
  const char* titles[] = {"教育背景", "工作经历", "项目经验", "技能特长", "证书资质", "自我评价"};
  for (int s = 0; s < 6; ++s) {
    exporting::DocSection section;
    section.title = titles[s];
    section.side = template_id == "sidebar" && (s == 3 || s == 4);
    // The first three sections get at least two entries, the others may get none. Seed 0 gives
    // section 0 two (0 + 2), section 3 three (9 % 6) and section 4 none (12 % 6).
    const int entries = (seed * 7 + s * 3) % 6 + (s < 3 ? 2 : 0);
    for (int e = 0; e < entries; ++e) {
      exporting::DocEntry entry{"2020.01 – 2021.01",
                                "角色" + std::to_string(e),
                                "单位" + std::to_string(e),
                                e % 2 ? "上海" : "",
                                {}};
      // At most six bullets, which keeps an entry shorter than a page; the test's check that no
      // entry is split relies on that.
      for (int b = 0; b < (seed + e) % 7; ++b) {
        entry.bullets.push_back(std::string(static_cast<size_t>(10 + (b * 13 + seed) % 60), 'x') +
                                "负责模块的设计与实现");
      }
      section.entries.push_back(std::move(entry));
    }
    // For seeds 0 to 11 no section ends up with neither entries nor lines, so each heading has
    // content to stay with. Seed 0's section 4, which has no entries, gets (0 + 4) % 9 = 4 lines.
    for (int line = 0; line < (seed + s) % 9; ++line) {
      section.text += "第" + std::to_string(line) + "段：认真负责，善于沟通与合作。\n";
    }
    doc.sections.push_back(std::move(section));
  }
  return doc;
}

TEST(ResumeLayoutBreaks, HeadingsStayWithTheirContentAndEntriesThatFitStayWhole) {
  int multi_page = 0;
  for (const char* t : {"clean", "sidebar", "classic"}) {
    for (int seed = 0; seed < 12; ++seed) {
      auto layout = exporting::lay_out(long_document(t, seed));
      ASSERT_TRUE(layout) << layout.error().text;
      const auto& boxes = layout.value().boxes();
      const double room = layout.value().page_bottom();
      if (layout.value().page_count() > 1) ++multi_page;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        EXPECT_LE(b.bottom, room + 0.01) << t << seed << " " << b.label;
        if (b.kind != exporting::PlacedBox::Kind::Heading) continue;
        // The next box of the same column is on the same page.
        ASSERT_LT(i + 1, boxes.size()) << t << seed << ": a heading ends the document";
        // The side is compared too: a heading followed by a box of the other column would have no
        // content beneath it.
        EXPECT_EQ(boxes[i + 1].side, b.side);
        EXPECT_EQ(boxes[i + 1].page, b.page) << t << seed << ": " << b.label << " ends a page";
      }
      // An entry's rows share one page whenever the entry is shorter than a page.
      std::map<int, std::pair<int, int>> pages;  // entry -> first and last page
      for (const auto& b : boxes) {
        if (b.entry < 0) continue;
        // An entry's first box records its page twice and later boxes overwrite only the second
        // value, leaving the first and last page in box order.
        auto [it, fresh] = pages.try_emplace(b.entry, b.page, b.page);
        if (!fresh) it->second.second = b.page;
      }
      for (const auto& [entry, span] : pages) {
        EXPECT_EQ(span.first, span.second) << t << seed << ": entry " << entry << " split";
      }
    }
  }
  // Of the 36 layouts, more than ten must need several pages; otherwise the checks above could
  // pass without a single page break.
  EXPECT_GT(multi_page, 10) << "the generated résumés should run over pages";
}

TEST(ResumeLayoutBreaks, AnEntryLongerThanAPageBreaksBetweenItsLines) {
  exporting::ResumeDocument doc;
  exporting::DocSection s{.title = "工作经历"};
  exporting::DocEntry e{"2020.01 – 至今", "工程师", "某公司", "", {}};
  for (int b = 0; b < 80; ++b) e.bullets.push_back("第" + std::to_string(b) + "条要点");
  s.entries.push_back(e);
  doc.sections.push_back(s);
  auto layout = exporting::lay_out(doc);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout.value().page_count(), 2);
  const auto& boxes = layout.value().boxes();
  EXPECT_EQ(boxes.front().kind, exporting::PlacedBox::Kind::Heading);
  // Moving the whole entry to a fresh page would not help, as it is longer than one, so it has to
  // begin on the first page, numbered 0, right after its heading.
  EXPECT_EQ(boxes[1].page, 0) << "the entry starts under its heading";
}

}  // namespace
