// Saving the app lock's recovery key to the desktop: a private new file holding the key, and
// nothing written for anything that is not a key.
#include "export/recovery_key_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "models/app_error.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

// Starts the application inside the test process and calls commands through dispatch, without the
// headless runner. Each test gets a new folder and context. tmp_ is declared before ctx_ so that
// the context is destroyed first, while its data folder still exists.
class RecoveryKeyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = app::start_up({tmp_ / "data", tmp_ / "desktop", tmp_ / "no-recogniser", ""});
    // A fatal failure in SetUp keeps the test body from running, so save() never reaches an empty
    // ctx_.
    ASSERT_TRUE(started.ok()) << started.error().text;
    ctx_ = std::make_unique<app::Context>(std::move(started).value());
  }
  // The outer value() takes the Reply out of what dispatch returns. A refused command is still a
  // Reply, with ok false and the error text as its value.
  app::Reply save(const json& args) {
    return app::dispatch(*ctx_, "save_recovery_key", args).value();
  }
  // A desktop folder that does not exist counts as 0, because directory_iterator throws on a
  // missing path.
  size_t files_on_desktop() const {
    if (!fs::exists(tmp_ / "desktop")) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(tmp_ / "desktop"), {}));
  }

  TempDir tmp_;
  std::unique_ptr<app::Context> ctx_;
};

TEST_F(RecoveryKeyFile, WritesAPrivateNewFileWithTheKeyEachTime) {
  const std::string key = "K7QM-2XHD-9RTB-WC4F-PZ8N-3JVL-6YGE";
  app::Reply first = save({{"recoveryKey", key}});
  ASSERT_TRUE(first.ok) << first.value.dump();
  const fs::path path = first.value.get<std::string>();
  EXPECT_EQ(path.parent_path(), tmp_ / "desktop");
  EXPECT_EQ(path.extension(), ".txt");
  // rfind with position 0 can match at the start alone, so this is a prefix check.
  EXPECT_EQ(path.filename().string().rfind("Zennick恢复密钥_", 0), 0u) << path;
  struct stat st {};
  // lstat does not follow links: a symbolic link would be reported as itself and fail the
  // regular-file check below.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The mask drops the file-type bits, leaving read and write for the owner and nothing for
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::stringstream body;
  body << std::ifstream(path).rdbuf();
  // The line breaks around the key require it to stand on a line of its own, with no label or
  // spaces beside it.
  EXPECT_NE(body.str().find("\n" + key + "\n"), std::string::npos) << body.str();
  EXPECT_NE(body.str().find("使用恢复密钥"), std::string::npos);

  // Saved again within the same second: a second file, the first left as it was.
  app::Reply second = save({{"recoveryKey", key}});
  ASSERT_TRUE(second.ok);
  EXPECT_NE(second.value.get<std::string>(), path.string());
  EXPECT_EQ(files_on_desktop(), 2u);
}

TEST_F(RecoveryKeyFile, RefusesWhatIsNotAKeyAndWritesNothing) {
  // One character over the limit and made of plain letters, so its length is what sets it apart.
  const std::string too_long(exporting::recovery_key_file::kMaxKeyChars + 1, 'A');
  for (const std::string& key :
       {std::string(), std::string("ABCD EFGH"), std::string("../x"), std::string("----"),
        std::string("ABCD\nEFGH"), too_long, std::string("密钥ABCD")}) {
    app::Reply r = save({{"recoveryKey", key}});
    EXPECT_FALSE(r.ok) << key;
    EXPECT_EQ(r.kind, "refused") << key;
    // The expected text is built through AppError::refused, so the test follows any wording that
    // message() adds.
    EXPECT_EQ(r.value.get<std::string>(), AppError::refused("恢复密钥格式不正确").message()) << key;
  }
  // With the argument missing altogether, just the failure is checked, not its kind or text.
  EXPECT_FALSE(save(json::object()).ok);
  EXPECT_EQ(files_on_desktop(), 0u);
}

}  // namespace
