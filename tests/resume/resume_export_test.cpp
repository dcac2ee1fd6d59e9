// Exporting a résumé through the runner into a given desktop folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Reads back the files that export_resume_pdf writes and checks their name, place, permissions and
// bytes. With an empty `htmlContent` the command looks up the résumé and builds an HTML document;
// otherwise it writes the given text unchanged, whatever the id. Each test opens its own session,
// because the desktop folder is given when a session starts and some tests need a different one.
// Files are read in binary mode, so comparisons are byte for byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts direct children only. The folder must exist, as the iterator throws otherwise.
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
  // The text already holds an entity, whose ampersand must be escaped again so that a browser
  // shows exactly what was typed. Double quotes are escaped as well, while the apostrophe stays as
  // it is.
  ctl.ok("update_resume_block",
         {{"blockId", r["blocks"][6]["id"]}, {"content", "say \"hi\" it's &amp;"}});
  // Another résumé that must not end up in the document.
  ctl.ok("create_resume", {{"title", "Other"}, {"templateId", "classic"}});

  const std::string path =
      ctl.ok("export_resume_pdf", {{"resumeId", r["id"]}, {"htmlContent", ""}});
  EXPECT_EQ(fs::path(path).parent_path(), desktop);
  // No number is allowed for here: the folder was empty, so the timestamped name cannot be taken.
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

  // `at` moves forward with each match, so the headings must come in this order. All seven are
  // expected, although only the first and last sections were given text.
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

TEST_F(ExportFixture, EveryExportIsANewOwnerOnlyFile) {
  CtlSession ctl = session();
  std::set<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const std::string path = ctl.ok(
        "export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "doc " + std::to_string(i)}});
    // Within one second the later ones are named "_2", "_3".
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(),
                                 std::regex("简历_\\d{8}_\\d{6}(_[23])?\\.html")))
        << path;
    EXPECT_EQ(read_file(path), "doc " + std::to_string(i));
    // Compared for equality, so a single permission for group or others fails the test.
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    paths.insert(path);
  }
  // Three distinct paths and three files show that no export overwrote an earlier one.
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(count_entries(desktop), 3u);
}

TEST_F(ExportFixture, MissingDesktopFolderIsCreated) {
  // Neither `home` nor `Desktop` exists yet, so both levels have to be made.
  CtlSession ctl(tmp / "data", {"--desktop-dir", (tmp / "home" / "Desktop").string()});
  const std::string path = ctl.ok("export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "x"}});
  EXPECT_EQ(fs::path(path).parent_path(), tmp / "home" / "Desktop");
  EXPECT_EQ(read_file(path), "x");
}

TEST_F(ExportFixture, UncreatableFileIsTheExportError) {
  // Folders that cannot be made even by root: under a regular file, directly or deeper.
  std::ofstream(tmp / "plain-file") << "x";
  const struct {
    fs::path dir;
    const char* error;
  } cases[] = {
      {tmp / "plain-file" / "desktop", "PDF导出错误: 创建文件失败: Not a directory"},
      {tmp / "plain-file" / "a" / "b", "PDF导出错误: 创建文件失败: Not a directory"},
  };
  for (const auto& c : cases) {
    // The desktop folder is a start option, so each case needs its own session. Both use the same
    // data folder, and the first session ends before the second starts.
    CtlSession ctl(tmp / "data", {"--desktop-dir", c.dir.string()});
    json r = ctl.ok("create_resume", {{"title", "A"}, {"templateId", "classic"}});
    EXPECT_EQ(ctl.error("export_resume_pdf", {{"resumeId", r["id"]}, {"htmlContent", ""}}),
              c.error);
    // A finished document must fail with the same error as a built one.
    EXPECT_EQ(ctl.error("export_resume_pdf", {{"resumeId", ""}, {"htmlContent", "x"}}), c.error);
  }
  EXPECT_EQ(read_file(tmp / "plain-file"), "x");
}

}  // namespace
