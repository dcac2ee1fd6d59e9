// Exporting a résumé through the runner into a given desktop folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t count_entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct ExportFixture : ::testing::Test {
  TempDir tmp;
  fs::path desktop = tmp / "desktop";
  void SetUp() override { fs::create_directories(desktop); }
  CtlSession session() { return CtlSession(tmp / "data", {"--desktop-dir", desktop.string()}); }
};

TEST_F(ExportFixture, BuiltDocumentIsWrittenToTheDesktop) {
  CtlSession ctl = session();
  json r = ctl.ok("create_resume", {{"title", "A&B <C>"}, {"templateId", "classic"}});
  ctl.ok("update_resume_block", {{"blockId", r["blocks"][0]["id"]}, {"content", "x\ny"}});
  ctl.ok("update_resume_block",
         {{"blockId", r["blocks"][6]["id"]}, {"content", "say \"hi\" it's &amp;"}});
  // Another résumé that must not end up in the document.
  ctl.ok("create_resume", {{"title", "Other"}, {"templateId", "classic"}});

  const std::string path =
      ctl.ok("export_resume_pdf", {{"resumeId", r["id"]}, {"htmlContent", ""}});
  EXPECT_EQ(fs::path(path).parent_path(), desktop);
  EXPECT_TRUE(
      std::regex_match(fs::path(path).filename().string(), std::regex("简历_\\d{8}_\\d{6}\\.html")))
      << path;
  const std::string doc = read_file(path);
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n"));
  EXPECT_TRUE(doc.ends_with("</section>\n</body>\n</html>"));
  EXPECT_NE(doc.find("<title>A&amp;B &lt;C&gt;</title>"), std::string::npos);
  EXPECT_NE(doc.find("<h1>A&amp;B &lt;C&gt;</h1>\n<section"), std::string::npos);
  EXPECT_NE(doc.find("<div class=\"content\">x<br/>y</div>"), std::string::npos);
  EXPECT_NE(doc.find("say &quot;hi&quot; it's &amp;amp;</div>"), std::string::npos);
  EXPECT_EQ(doc.find("Other"), std::string::npos);

  size_t at = 0;
  for (const char* heading :
       {"基本信息", "教育背景", "工作经历", "项目经验", "技能特长", "证书资质", "自我评价"}) {
    size_t next = doc.find(std::string("<h2>") + heading + "</h2>", at);
    ASSERT_NE(next, std::string::npos) << heading;
    at = next;
  }
  EXPECT_EQ(count_entries(desktop), 1u);
}

TEST_F(ExportFixture, FinishedDocumentIsWrittenWithoutLookingUpTheResume) {
  CtlSession ctl = session();
  const std::string given = "<p>given</p>\n";
  const std::string path =
      ctl.ok("export_resume_pdf", {{"resumeId", "no-such-resume"}, {"htmlContent", given}});
  EXPECT_EQ(read_file(path), given);
}

TEST_F(ExportFixture, UnknownResumeWritesNoFile) {
  CtlSession ctl = session();
  EXPECT_EQ(ctl.error("export_resume_pdf", {{"resumeId", "no-such-resume"}, {"htmlContent", ""}}),
            "未找到: 简历不存在");
  EXPECT_EQ(count_entries(desktop), 0u);
}

TEST_F(ExportFixture, ExportsWithinOneSecondReplaceTheEarlierFile) {
  CtlSession ctl = session();
  bool same_name_seen = false;
  for (int attempt = 0; attempt < 5 && !same_name_seen; ++attempt) {
    const std::string first =
        ctl.ok("export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "first, longer"}});
    const std::string second =
        ctl.ok("export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "second"}});
    if (first != second) continue;  // the clock's second moved on in between
    same_name_seen = true;
    EXPECT_EQ(read_file(second), "second");
  }
  EXPECT_TRUE(same_name_seen);
}

TEST_F(ExportFixture, UncreatableFileIsTheExportError) {
  // Folders that cannot hold a new file even for root: one under a regular file, one missing.
  std::ofstream(tmp / "plain-file") << "x";
  const struct {
    fs::path dir;
    const char* error;
  } cases[] = {
      {tmp / "plain-file" / "desktop", "PDF导出错误: 创建文件失败: Not a directory"},
      {tmp / "missing", "PDF导出错误: 创建文件失败: No such file or directory"},
  };
  for (const auto& c : cases) {
    CtlSession ctl(tmp / "data", {"--desktop-dir", c.dir.string()});
    json r = ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
    EXPECT_EQ(ctl.error("export_resume_pdf", {{"resumeId", r["id"]}, {"htmlContent", ""}}),
              c.error);
    EXPECT_EQ(ctl.error("export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "x"}}), c.error);
  }
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  EXPECT_EQ(read_file(tmp / "plain-file"), "x");
}

}  // namespace
