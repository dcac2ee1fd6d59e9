// The exported document's exact bytes, escaping, and the export file helpers.
#include "export/resume_html.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "export/export_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8.hpp"

namespace {

using exporting::build_html_document;
using exporting::html_escape;
using exporting::export_file::write_new;
using util::to_valid_utf8;

// Checks the HTML export from the text up to the file on disk. The document tests build a Resume
// from block() values and compare build_html_document's output whole or by fragment, while two
// tables pin html_escape and to_valid_utf8 character by character. The last three tests run
// write_new in a temporary directory and look at names, contents, modes and error messages. They
// also change process-wide state, the umask, the file size limit and a signal handler, so the old
// values are kept and set again after use.
ResumeBlock block(std::string title, std::string content, bool visible = true) {
  ResumeBlock b;
  b.title = std::move(title);
  b.content_json = std::move(content);
  b.is_visible = visible;
  return b;
}

// Also closes the head and opens the body, so the expected document puts the title before this
// text and the h1 after it. The raw string is compared byte for byte, so its indentation and final
// newline count.
constexpr const char* kStyleAndHead = R"(<style>
    * { margin: 0; padding: 0; box-sizing: border-box; }
    body { font-family: -apple-system, "PingFang SC", "Microsoft YaHei", sans-serif; color: #1e293b; line-height: 1.6; padding: 40px; max-width: 800px; margin: 0 auto; }
    h1 { font-size: 24px; text-align: center; margin-bottom: 32px; color: #1e293b; }
    .block { margin-bottom: 24px; }
    .block h2 { font-size: 16px; font-weight: 600; color: #334155; border-bottom: 2px solid #6366f1; padding-bottom: 6px; margin-bottom: 12px; }
    .block .content { font-size: 14px; color: #475569; white-space: pre-wrap; }
    @media print {
        body { padding: 20px; }
        .block { page-break-inside: avoid; }
    }
</style>
</head>
<body>
)";

TEST(ResumeDocument, GoldenBytes) {
  Resume r;
  // The title is used twice, in title and in h1, and both places must show it escaped.
  r.title = R"(A&B <C> "D")";
  // One case per section: a newline turns into a br tag, a hidden section leaves no trace between
  // its neighbours, text that already looks escaped is escaped again (&amp; gives &amp;amp;), and
  // empty content still gets its section.
  r.blocks = {block("基本信息", "x\ny"), block("隐藏", "never shown", false),
              block("技能 <b>", "&amp; it's \"q\""), block("自我评价", "")};
  // Sections are joined with nothing between them, and one newline follows the last. The sixteen
  // spaces before each h2 are part of the output.
  const std::string expected =
      std::string(
          "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n"
          "<title>A&amp;B &lt;C&gt; &quot;D&quot;</title>\n") +
      kStyleAndHead +
      "<h1>A&amp;B &lt;C&gt; &quot;D&quot;</h1>\n"
      "<section class=\"block\">\n"
      "                <h2>基本信息</h2>\n"
      "                <div class=\"content\">x<br/>y</div>\n"
      "            </section>"
      "<section class=\"block\">\n"
      "                <h2>技能 &lt;b&gt;</h2>\n"
      "                <div class=\"content\">&amp;amp; it's &quot;q&quot;</div>\n"
      "            </section>"
      "<section class=\"block\">\n"
      "                <h2>自我评价</h2>\n"
      "                <div class=\"content\"></div>\n"
      "            </section>\n"
      "</body>\n</html>";
  EXPECT_EQ(build_html_document(r), expected);
}

// The joined sections are empty here but the newline after them is still written, so two newlines
// stand between the h1 and the closing body tag.
TEST(ResumeDocument, NoVisibleSectionsLeavesTheSectionLineEmpty) {
  Resume r;
  r.title = "";
  r.blocks = {block("a", "b", false)};
  const std::string doc = build_html_document(r);
  EXPECT_NE(doc.find("<title></title>\n"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("<body>\n<h1></h1>\n\n</body>\n</html>")) << doc;
}

TEST(ResumeDocument, ResumeTextNeverBecomesMarkup) {
  Resume r;
  r.title = "</title><script>alert(1)</script>";
  r.blocks = {block("</h2><img src=x onerror=\"y\">", "</div></section><script>z</script>\r\n")};
  const std::string doc = build_html_document(r);
  // The page's own markup has no script or img tag, so a hit could come only from the résumé's
  // text.
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  EXPECT_EQ(doc.find("<img"), std::string::npos);
  // Only the \n of a \r\n pair becomes a br tag; the \r stays in front of it.
  EXPECT_NE(doc.find("&lt;/div&gt;&lt;/section&gt;&lt;script&gt;z&lt;/script&gt;\r<br/></div>"),
            std::string::npos);
}

// The ampersand must not be replaced after the angle brackets: "<" would then end as "&amp;lt;".
// The last row shows that newlines pass through, so the br tags of the document are made outside
// this function.
TEST(HtmlEscape, ReplacesFourCharactersOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain 中文 '", "plain 中文 '"},
      {"&", "&amp;"},
      {"<>", "&lt;&gt;"},
      {"\"", "&quot;"},
      {"&lt;", "&amp;lt;"},
      {"a<b&c>\"d\"'e'", "a&lt;b&amp;c&gt;&quot;d&quot;'e'"},
      {"\n\t", "\n\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(ExportFile, ReturnedPathIsValidUtf8) {
  // The \xFF literal is split because a hex escape takes every hex digit that follows, and the b
  // would join it. In the rows below, C0 can never start a sequence and AF cannot stand alone,
  // hence two replacements; ED allows only 80 to 9F next, so ED A0 80 gives three.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"/home/u/桌面/简历_1.html", "/home/u/桌面/简历_1.html"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE7\xAE", "\xEF\xBF\xBD"},  // cut short: one replacement for the maximal subpart
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out);
}

// A fixed stem (no time fields) makes every name clash on purpose.
TEST(ExportFile, NeverOverwritesNorFollowsAPlantedLink) {
  // Under this mask a file created with 0666 would end as 0644, so the 0600 found below has to
  // come from write_new.
  const mode_t saved = ::umask(022);
  testing_support::TempDir tmp;
  const auto desktop = tmp / "desktop";
  std::filesystem::create_directories(desktop);
  testing_support::spit(tmp / "victim", "keep");
  std::filesystem::create_symlink(tmp / "victim", desktop / "简历_x.html");
  testing_support::spit(desktop / "简历_x_2.html", "earlier export");

  // The link holds the plain name and a file holds _2, so the first export gets _3, which in turn
  // pushes the second to _4.
  const std::vector<std::string> expected = {"简历_x_3.html", "简历_x_4.html"};
  for (size_t i = 0; i < expected.size(); ++i) {
    auto written = write_new(desktop, "简历_x", ".html", "doc " + std::to_string(i));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(written.value(), (desktop / expected[i]).string());
    EXPECT_EQ(testing_support::slurp(written.value()), "doc " + std::to_string(i));
    struct stat st {};
    ASSERT_EQ(::stat(written.value().c_str(), &st), 0);
    // The mask drops the file type bits but keeps the set-id and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // The kept text shows that nothing was written through the link, and the next check that the
  // link itself was not replaced.
  EXPECT_EQ(testing_support::slurp(tmp / "victim"), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(desktop / "简历_x.html"));
  EXPECT_EQ(testing_support::slurp(desktop / "简历_x_2.html"), "earlier export");
  ::umask(saved);
}

TEST(ExportFile, MissingFolderIsCreatedOwnerOnly) {
  const mode_t saved = ::umask(022);
  testing_support::TempDir tmp;
  const auto desktop = tmp / "home" / "桌面";
  // The stem holds a time field this time, so the test compares the parent folder and not the file
  // name.
  auto written = write_new(desktop, "简历_%Y", ".html", "doc");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(std::filesystem::path(written.value()).parent_path(), desktop);
  // Both levels were missing. A mode applied to the last folder alone would leave "home" at 0755
  // under this umask.
  for (const auto& dir : {tmp / "home", desktop}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
  ::umask(saved);
}

TEST(ExportFile, FailuresNameTheirStepAndLeaveNothing) {
  testing_support::TempDir tmp;
  testing_support::spit(tmp / "plain-file", "x");
  // A regular file stands where a folder is needed, so creating the path fails with ENOTDIR.
  auto blocked = write_new(tmp / "plain-file" / "desktop", "简历", ".html", "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), "PDF导出错误: 创建文件失败: Not a directory");

  // A real failing write: the file size limit, with its signal ignored so write() reports it.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit drops; the hard limit stays, so the old value can be set again without
  // privileges. The text has 22 bytes, far past the limit of 4.
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto too_big = write_new(tmp.path(), "简历", ".html", "longer than four bytes");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // Checked only after the limit and handler are back: a fatal assertion returns at once and would
  // leave later tests unable to write more than 4 bytes to a file.
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message(), "PDF导出错误: 写入文件失败: File too large");

  // Here the content comes from a function that reports failure itself. Its error text lands
  // behind the same step name as a failed write.
  auto refused = write_new(tmp.path(), "简历", ".html",
                           [](int) -> Status<> { return Error{"renderer stopped"}; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "PDF导出错误: 写入文件失败: renderer stopped");
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    entries += !e.path().empty();
  EXPECT_EQ(entries, 1u);  // only plain-file: no temporary file stays behind
}

}  // namespace
