// Renaming, hiding sections, deleting and exporting a résumé as PDF through the runner.
#include <gtest/gtest.h>

#include <regex>

#include "pdf_probe.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Runs résumé commands through a session and compares replies, error texts and exported files. The
// fixture gives each test its own data and desktop folders, and its helpers create certificates
// and résumés and fill sections by position. Tests keep the résumé returned at creation for its
// ids and read the current state back with list_resumes. Creating a certificate does not link it:
// tests do that themselves, and the PDF test expects the certificates in the order they were
// linked.
constexpr const char* kIdNumber = "110101199003074514";
// The expected PDF and HTML lines below spell this number out, so a change here must be repeated
// there.
constexpr const char* kDiplomaNumber = "BX-2019-0042";

struct ResumeCommands : ::testing::Test {
  TempDir tmp;
  fs::path desktop = tmp / "desktop";
  CtlSession ctl{tmp / "data", {"--desktop-dir", desktop.string()}};

  // The folder must exist even when nothing is exported: is_empty throws on a missing path, and
  // the unknown-résumé test calls it.
  void SetUp() override { fs::create_directories(desktop); }

  json type_named(const std::string& name) {
    for (const json& t : ctl.ok("list_cert_types")) {
      if (t["name"] == name) return t;
    }
    // A function that returns a value cannot use a fatal assertion, so a missing type is recorded
    // as a failure and the caller goes on with an empty object.
    ADD_FAILURE() << "no type " << name;
    return json::object();
  }

  // A certificate of the preset type `type` with `values` by field name.
  std::string make_cert(const std::string& type, const std::string& name,
                        const std::map<std::string, std::string>& values) {
    const json t = type_named(type);
    json list = json::array();
    for (const json& f : t["fields"]) {
      auto v = values.find(f["fieldName"].get<std::string>());
      if (v == values.end()) continue;
      list.push_back({{"id", ""},
                      {"fieldId", f["id"]},
                      {"valueText", v->second},
                      {"isEncrypted", f["isEncrypted"]}});
    }
    return ctl.ok("create_cert",
                  {{"typeId", t["id"]}, {"name", name}, {"notes", ""}, {"values", list}})["id"];
  }

  json create(const std::string& title) {
    return ctl.ok("create_resume", {{"title", title}, {"templateId", "classic"}});
  }
  // `section` is a position in the block list, 0 to 6. Only the block's id is taken from `resume`,
  // so the object from creation will do.
  void write(const json& resume, int section, const std::string& text) {
    ctl.ok("update_resume_block",
           {{"blockId", resume["blocks"][section]["id"]}, {"content", text}});
  }
  size_t listed() { return ctl.ok("list_resumes").size(); }
};

TEST_F(ResumeCommands, RenameTrimsAndRefusesBlankTitles) {
  const json r = create("旧标题");
  const json renamed =
      ctl.ok("update_resume", {{"resumeId", r["id"]}, {"title", "  新标题\u3000"}});
  EXPECT_EQ(renamed["title"], "新标题");
  EXPECT_EQ(renamed["blocks"].size(), 7u);
  EXPECT_EQ(ctl.ok("list_resumes")[0]["title"], "新标题");

  // Each of these is empty once trimmed, the last one because the ideographic space U+3000 counts
  // as blank too.
  for (const char* blank : {"", "   ", "\u3000\t\n"}) {
    EXPECT_EQ(ctl.error("update_resume", {{"resumeId", r["id"]}, {"title", blank}}),
              "数据库错误: 简历标题不能为空")
        << blank;
  }
  EXPECT_EQ(ctl.error("update_resume", {{"resumeId", "nope"}, {"title", "x"}}),
            "未找到: 简历不存在");
  EXPECT_EQ(ctl.ok("list_resumes")[0]["title"], "新标题");
}

TEST_F(ResumeCommands, SectionVisibilityIsStoredAndChecked) {
  const json r = create("R");
  const json block = r["blocks"][2];
  json hidden = ctl.ok("set_resume_block_visible", {{"blockId", block["id"]}, {"visible", false}});
  EXPECT_EQ(hidden["isVisible"], false);
  EXPECT_EQ(hidden["title"], "工作经历");
  // Read back with a separate command, so this checks the stored value and not just the reply.
  EXPECT_EQ(ctl.ok("list_resumes")[0]["blocks"][2]["isVisible"], false);
  EXPECT_EQ(ctl.ok("set_resume_block_visible",
                   {{"blockId", block["id"]}, {"visible", true}})["isVisible"],
            true);

  EXPECT_EQ(ctl.error("set_resume_block_visible", {{"blockId", "nope"}, {"visible", true}}),
            "未找到: 内容块不存在");
  // The string "false" must not pass for a boolean. Only the parameter's name is looked for, so
  // the message may be reworded.
  EXPECT_NE(ctl.error("set_resume_block_visible", {{"blockId", block["id"]}, {"visible", "false"}})
                .find("visible"),
            std::string::npos);
}

TEST_F(ResumeCommands, DeleteTakesSectionsAndLinksButKeepsCertificates) {
  // One certificate is linked to both résumés: deleting the first must leave the second one's link
  // and the certificate itself.
  const std::string cert = make_cert("学历证书", "学位证", {{"证书编号", kDiplomaNumber}});
  const json gone = create("要删除的");
  const json kept = create("留下的");
  ctl.ok("link_cert_to_resume", {{"resumeId", gone["id"]}, {"certId", cert}});
  ctl.ok("link_cert_to_resume", {{"resumeId", kept["id"]}, {"certId", cert}});

  EXPECT_TRUE(ctl.ok("delete_resume", {{"resumeId", gone["id"]}}).is_null());
  const json left = ctl.ok("list_resumes");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], kept["id"]);
  EXPECT_EQ(left[0]["linkedCerts"], json::array({cert}));
  EXPECT_EQ(ctl.ok("list_certs", {{"typeId", nullptr}, {"keyword", nullptr}}).size(), 1u);
  // Its sections went with it.
  EXPECT_EQ(
      ctl.error("update_resume_block", {{"blockId", gone["blocks"][0]["id"]}, {"content", "x"}}),
      "数据库错误: Query returned no rows");
  EXPECT_EQ(ctl.error("delete_resume", {{"resumeId", gone["id"]}}), "未找到: 简历不存在");
  EXPECT_EQ(listed(), 1u);
}

TEST_F(ResumeCommands, PdfShowsWrittenSectionsAndLinkedCertificatesButNoSecrets) {
  const std::string id_card = make_cert("身份证", "我的身份证",
                                        {{"姓名", "张三"},
                                         {"身份证号", kIdNumber},
                                         {"住址", "北京市东城区某胡同1号"},
                                         {"民族", "汉族"},
                                         {"出生日期", "1990-01-02"}});
  const std::string diploma =
      make_cert("学历证书", "学士学位证",
                {{"姓名", "张三"}, {"学校", "某某大学"}, {"证书编号", kDiplomaNumber}});
  const json r = create("张三的简历");
  // Section 2 gets text and is hidden afterwards, so a leak would show up; sections 1, 3 and 4
  // stay empty.
  write(r, 0, "张三\n电话 138 0000 0000");
  write(r, 2, "在某公司做过秘密项目");
  write(r, 6, "认真负责，善于沟通");
  ctl.ok("set_resume_block_visible", {{"blockId", r["blocks"][2]["id"]}, {"visible", false}});
  ctl.ok("link_cert_to_resume", {{"resumeId", r["id"]}, {"certId", diploma}});
  ctl.ok("link_cert_to_resume", {{"resumeId", r["id"]}, {"certId", id_card}});

  const std::string path = ctl.ok("export_resume_as_pdf", {{"resumeId", r["id"]}});
  EXPECT_EQ(fs::path(path).parent_path(), desktop);
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                               std::regex(R"(简历_\d{8}_\d{6}(_\d+)?\.pdf)")))
      << path;
  const std::string bytes = testing_support::slurp(path);
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  // This is only half of the check: a PDF need not store page text as plain characters, so the
  // extracted text is searched for the number as well.
  EXPECT_EQ(bytes.find(kIdNumber), std::string::npos);

  const std::string text = pdf_probe::text(path);
  // Each search starts where the last match began, which checks order as well as presence. The
  // bare "张三" must come after "基本信息", so the same characters in the title cannot satisfy it.
  size_t at = 0;
  for (const char* expected : {"张三的简历", "基本信息", "张三", "电话 138 0000 0000", "证书资质",
                               "学士学位证（学历证书）", "学校：某某大学", "证书编号：BX-2019-0042",
                               "身份证", "自我评价", "认真负责，善于沟通"}) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " missing or out of order in:\n" << text;
    at = found;
  }
  EXPECT_EQ(text.find("工作经历"), std::string::npos);
  EXPECT_EQ(text.find("秘密项目"), std::string::npos);
  EXPECT_EQ(text.find(kIdNumber), std::string::npos);
  EXPECT_EQ(text.find("身份证号"), std::string::npos);
  // Who the person is stays out: the identity card shows only that there is one, and the
  // diploma only what it proves.
  for (const char* personal : {"我的身份证", "姓名：", "住址", "某胡同", "汉族", "1990-01-02"}) {
    EXPECT_EQ(text.find(personal), std::string::npos) << personal;
  }
  for (const auto& font : pdf_probe::fonts(path)) {
    EXPECT_TRUE(font.embedded && font.subset) << font.name;
  }

  // The HTML document lists the same certificates, and no secret either.
  const std::string html = testing_support::slurp(
      ctl.ok("export_resume_pdf", {{"resumeId", r["id"]}, {"htmlContent", ""}}).get<std::string>());
  // With an empty `htmlContent` the command builds the document itself, and the certificate's
  // fields follow its name, separated by line breaks.
  EXPECT_NE(html.find("学士学位证（学历证书）<br/>学校：某某大学<br/>证书编号：BX-2019-0042"),
            std::string::npos);
  EXPECT_EQ(html.find(kIdNumber), std::string::npos);
  EXPECT_EQ(html.find("秘密项目"), std::string::npos);
}

TEST_F(ResumeCommands, LongResumeFillsThreePages) {
  const json r = create("长简历");
  for (int section = 0; section < 7; ++section) {
    std::string text;
    for (int line = 1; line <= 12; ++line) {
      text += "第" + std::to_string(section * 12 + line) + "行：负责模块设计与实现\n";
    }
    write(r, section, text);
  }
  const std::string path = ctl.ok("export_resume_as_pdf", {{"resumeId", r["id"]}});
  EXPECT_EQ(pdf_probe::pages(path), 3);
  const std::string last_page = pdf_probe::text(path, 3, 3);
  EXPECT_NE(last_page.find("第84行：负责模块设计与实现"), std::string::npos) << last_page;
}

TEST_F(ResumeCommands, PdfOfAnUnknownResumeWritesNothing) {
  EXPECT_EQ(ctl.error("export_resume_as_pdf", {{"resumeId", "nope"}}), "未找到: 简历不存在");
  EXPECT_TRUE(fs::is_empty(desktop));
}

// The runner has no desktop to open files with; exported files are still the only ones it
// would consider.
TEST_F(ResumeCommands, OnlyThisSessionsExportsMayBeOpened) {
  const json r = create("R");
  const std::string path = ctl.ok("export_resume_as_pdf", {{"resumeId", r["id"]}});
  // This path is recognised as the session's own export and fails only for want of a desktop; a
  // file that was not exported gets the other error, below.
  EXPECT_EQ(ctl.error("open_exported_file", {{"path", path}}), "PDF导出错误: 此环境无法打开文件");
  const fs::path other = tmp / "other.pdf";
  // The file exists and starts like a PDF, so it is refused for not being an export and not for
  // being absent.
  testing_support::spit(other, "%PDF-");
  for (const char* command : {"open_exported_file", "reveal_exported_file"}) {
    EXPECT_EQ(ctl.error(command, {{"path", other.string()}}), "未找到: 不是本次导出的文件");
  }
}

}  // namespace
