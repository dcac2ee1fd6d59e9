// Opening exported files: the platform's opener is asked only for files this session exported,
// still in place as regular files.
#include <gtest/gtest.h>

#include <vector>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

// Starts the application in this process and swaps the platform's opener for two functions that
// record what they were asked. The tests can then see which requests got past the checks without
// any program being launched.
struct ExportOpening : ::testing::Test {
  TempDir tmp;
  std::unique_ptr<app::Context> ctx;
  std::vector<std::pair<std::string, fs::path>> asked;  // action, file
  Status<> answer = Unit{};

  void SetUp() override {
    // The desktop folder is made before start-up, which is given its path.
    fs::create_directories(tmp / "desktop");
    auto started = app::start_up({tmp / "data", tmp / "desktop", tmp / "no-recogniser", ""});
    ASSERT_TRUE(started.ok()) << started.error().text;
    ctx = std::make_unique<app::Context>(std::move(started).value());
    // The function captures the fixture, not the current answer, so a test can change answer after
    // SetUp and the next call returns the new one.
    ctx->opener.open_file = [this](const fs::path& p) {
      asked.emplace_back("open", p);
      return answer;
    };
    ctx->opener.reveal_file = [this](const fs::path& p) {
      asked.emplace_back("reveal", p);
      return answer;
    };
  }

  app::Reply call(const std::string& name, const json& args) {
    auto reply = app::dispatch(*ctx, name, args);
    EXPECT_TRUE(reply.has_value()) << name;
    // An unknown command is reported as a failure, and the empty reply lets the test go on.
    return reply.value_or(app::Reply{});
  }
  // Creates a new résumé for each export and adds its id to the command's arguments; the reply's
  // value is the path of the exported file.
  std::string exported(const char* command, json args) {
    const json r = call("create_resume", {{"title", "R"}, {"templateId", "classic"}}).value;
    args["resumeId"] = r["id"];
    app::Reply reply = call(command, args);
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return reply.value.get<std::string>();
  }
};

TEST_F(ExportOpening, OpensAndRevealsWhatThisSessionExported) {
  const std::string pdf = exported("export_resume_as_pdf", json::object());
  const std::string html = exported("export_resume_pdf", {{"htmlContent", ""}});
  EXPECT_TRUE(call("open_exported_file", {{"path", pdf}}).ok);
  EXPECT_TRUE(call("reveal_exported_file", {{"path", html}}).ok);
  EXPECT_EQ(asked,
            (std::vector<std::pair<std::string, fs::path>>{{"open", pdf}, {"reveal", html}}));

  // From here on the opener itself fails; its text must reach the caller behind the command's own
  // prefix.
  answer = Error{"no application for application/pdf"};
  app::Reply failed = call("open_exported_file", {{"path", pdf}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, "PDF导出错误: 打开失败: no application for application/pdf");
}

TEST_F(ExportOpening, RefusesOtherPathsAndFilesReplacedSinceTheExport) {
  const std::string pdf = exported("export_resume_as_pdf", json::object());
  const fs::path elsewhere = tmp / "secret.txt";
  testing_support::spit(elsewhere, "x");

  // The second path leads to the exported file through an extra "." and is still refused, so a
  // path must match the one the export returned as text, not merely reach the same file.
  const struct {
    std::string path;
    const char* error;
  } refused[] = {
      {elsewhere.string(), "未找到: 不是本次导出的文件"},
      {(fs::path(pdf).parent_path() / "." / fs::path(pdf).filename()).string(),
       "未找到: 不是本次导出的文件"},
      {"", "未找到: 不是本次导出的文件"},
  };
  for (const auto& c : refused) {
    app::Reply reply = call("open_exported_file", {{"path", c.path}});
    EXPECT_FALSE(reply.ok) << c.path;
    EXPECT_EQ(reply.value, c.error) << c.path;
  }

  // Replaced by a link to another file: refused, the link is not followed.
  fs::remove(pdf);
  fs::create_symlink(elsewhere, pdf);
  // The path is still one this session exported, so the message is about the missing file and not
  // about an unknown one. The same holds below, once the link is removed too.
  EXPECT_EQ(call("open_exported_file", {{"path", pdf}}).value, "未找到: 导出的文件已不在原处");
  fs::remove(pdf);
  EXPECT_EQ(call("reveal_exported_file", {{"path", pdf}}).value, "未找到: 导出的文件已不在原处");
  // None of the refusals, for opening or revealing, got as far as the opener.
  EXPECT_TRUE(asked.empty());
}

}  // namespace
