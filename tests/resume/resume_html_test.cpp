// The exported document's exact bytes, escaping, and the export file helpers.
#include "commands/resume_html.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/export_file.hpp"
#include "support/temp_dir.hpp"
#include "util/utf8.hpp"

namespace {

using commands::export_file::write_whole;
using commands::resume_html::build_document;
using commands::resume_html::html_escape;
using util::to_valid_utf8;

ResumeBlock block(std::string title, std::string content, bool visible = true) {
  ResumeBlock b;
  b.title = std::move(title);
  b.content_json = std::move(content);
  b.is_visible = visible;
  return b;
}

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
  r.title = R"(A&B <C> "D")";
  r.blocks = {block("基本信息", "x\ny"), block("隐藏", "never shown", false),
              block("技能 <b>", "&amp; it's \"q\""), block("自我评价", "")};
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
  EXPECT_EQ(build_document(r), expected);
}

TEST(ResumeDocument, NoVisibleSectionsLeavesTheSectionLineEmpty) {
  Resume r;
  r.title = "";
  r.blocks = {block("a", "b", false)};
  const std::string doc = build_document(r);
  EXPECT_NE(doc.find("<title></title>\n"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("<body>\n<h1></h1>\n\n</body>\n</html>")) << doc;
}

TEST(ResumeDocument, ResumeTextNeverBecomesMarkup) {
  Resume r;
  r.title = "</title><script>alert(1)</script>";
  r.blocks = {block("</h2><img src=x onerror=\"y\">", "</div></section><script>z</script>\r\n")};
  const std::string doc = build_document(r);
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  EXPECT_EQ(doc.find("<img"), std::string::npos);
  EXPECT_NE(doc.find("&lt;/div&gt;&lt;/section&gt;&lt;script&gt;z&lt;/script&gt;\r<br/></div>"),
            std::string::npos);
}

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

TEST(ExportFile, WriteReplacesExistingFileAndReportsFailures) {
  testing_support::TempDir tmp;
  const auto path = tmp / "out.html";
  ASSERT_TRUE(write_whole(path, "a much longer first text"));
  ASSERT_TRUE(write_whole(path, "second"));
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "second");

  auto full = write_whole("/dev/full", "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "PDF导出错误: 写入文件失败: No space left on device");

  auto missing = write_whole(tmp / "no" / "such.html", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "PDF导出错误: 创建文件失败: No such file or directory");
}

}  // namespace
