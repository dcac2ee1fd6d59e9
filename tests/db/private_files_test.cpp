// Files the application writes are its owner's alone, whatever the umask: the data folder 0700,
// the database and its companions 0600, fresh or left wider by an older version. Deleted
// secrets stay in neither the database file nor its write-ahead log.
#include "util/private_files.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/startup.hpp"
#include "db/connection.hpp"
#include "support/ctl_session.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::CtlSession;
using testing_support::slurp;
using testing_support::spit;
using testing_support::TempDir;

// The usual desktop umask for the test's length.
class Umask022 : public ::testing::Test {
 protected:
  // The mask belongs to the whole process, and umask returns the previous one, which is kept for
  // TearDown. Under 022 a plain 0666 create gives 0644 and a 0777 folder 0755, so owner-only modes
  // cannot come from the environment by luck.
  void SetUp() override { saved_ = ::umask(022); }
  void TearDown() override { ::umask(saved_); }

 private:
  mode_t saved_ = 022;
};

// Uses lstat so that a symbolic link reports its own mode and not its target's. The mask 07777
// drops the file type bits but keeps setuid, setgid and sticky. If the call fails, the test is
// marked failed and the zeroed struct yields 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

app::PlatformPaths paths_for(const fs::path& dir) {
  app::PlatformPaths p;
  p.data_dir = dir;
  return p;
}

using FileModes = Umask022;

TEST_F(FileModes, FreshDataFolderAndDatabaseFilesAreOwnerOnly) {
  TempDir tmp;
  // Neither level exists yet, so start-up has to create both, and the parent must come out as
  // private as the data folder itself.
  const fs::path dir = tmp / "new" / "zennick";
  auto ctx = app::start_up(paths_for(dir));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text;
  EXPECT_EQ(mode_of(tmp / "new"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The context is still alive here. SQLite normally removes the -wal and -shm files when the last
  // connection closes, so they have to be checked while it is open.
  for (const char* name : {"zennick.db", "zennick.db-wal", "zennick.db-shm"}) {
    EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  }
}

TEST_F(FileModes, StartUpTightensWhatAnOlderVersionLeftOpen) {
  TempDir tmp;
  const fs::path dir = tmp / "zennick";
  { ASSERT_TRUE(app::start_up(paths_for(dir)).ok()); }
  // An older version's modes, with a log still present (as after a crash).
  spit(dir / "zennick.db-wal", "");
  spit(dir / "zennick.db-shm", "");
  // Modes are widened with chmod because the files already exist, and a umask affects creation
  // alone.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (const char* name : {"zennick.db", "zennick.db-wal", "zennick.db-shm"}) {
    ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
  }
  auto ctx = app::start_up(paths_for(dir));
  ASSERT_TRUE(ctx.ok()) << ctx.error().text;
  EXPECT_EQ(mode_of(dir), 0700u);
  for (const char* name : {"zennick.db", "zennick.db-wal", "zennick.db-shm"}) {
    // Checked with the new context open, so the log and shared-memory files are those in use after
    // the second start.
    EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  }
}

TEST_F(FileModes, ALinkInPlaceOfTheDatabaseIsRefusedAndItsTargetUntouched) {
  TempDir tmp;
  const fs::path dir = tmp / "zennick";
  fs::create_directories(dir);
  spit(tmp / "elsewhere", "not a database");
  // Sets a known wide mode on the target, so the last check can tell whether a chmod went through
  // the link.
  ASSERT_EQ(::chmod((tmp / "elsewhere").c_str(), 0644), 0);
  fs::create_symlink(tmp / "elsewhere", dir / "zennick.db");
  EXPECT_FALSE(app::start_up(paths_for(dir)).ok());
  // Failing to start is not enough: unchanged text rules out a write through the link, and the
  // unchanged 0644 rules out a permission change through it.
  EXPECT_EQ(slurp(tmp / "elsewhere"), "not a database");
  EXPECT_EQ(mode_of(tmp / "elsewhere"), 0644u);
}

using PrivateFiles = Umask022;

TEST_F(PrivateFiles, ReplacingWriteIsOwnerOnlyAndReplacesALinkWithoutFollowingIt) {
  TempDir tmp;
  const fs::path target = tmp / "image.bin";
  ASSERT_TRUE(util::write_private_file(target, "first"));
  // The second call meets an existing file, so content and mode below are those after a
  // replacement and not after a first creation.
  ASSERT_TRUE(util::write_private_file(target, "second"));
  EXPECT_EQ(slurp(target), "second");
  EXPECT_EQ(mode_of(target), 0600u);

  spit(tmp / "victim", "keep");
  const fs::path planted = tmp / "planted.bin";
  fs::create_symlink(tmp / "victim", planted);
  ASSERT_TRUE(util::write_private_file(planted, "mine"));
  EXPECT_EQ(slurp(tmp / "victim"), "keep");
  // The path that was a link now names a file of its own holding the new text, while the former
  // target keeps its old text.
  EXPECT_FALSE(fs::is_symlink(planted));
  EXPECT_EQ(slurp(planted), "mine");

  // A failing writer leaves the old content and no temporary file.
  auto failed = util::write_private_file(target, [](int) -> Status<> { return Error{"boom"}; });
  ASSERT_FALSE(failed);
  // The step tells a failure of the caller's writer from failures elsewhere in the operation, and
  // the writer's own text is passed on unchanged.
  EXPECT_EQ(failed.error().step, util::FileError::Step::Write);
  EXPECT_EQ(failed.error().text, "boom");
  EXPECT_EQ(slurp(target), "second");
  size_t entries = 0;
  // A directory entry's path is not empty, so each entry adds 1. A leftover temporary file would
  // make the total 4.
  for (const auto& e : fs::directory_iterator(tmp.path())) entries += !e.path().empty();
  EXPECT_EQ(entries, 3u);  // image.bin, victim, planted.bin, nothing else
}

// The account id is the key material; after signing out neither the log nor the database file
// may hold it. Checked while the runner still has the database open (closing it would remove
// the log anyway).
TEST(SecureDelete, SigningOutLeavesNoAccountIdInTheLogOrTheFile) {
  TempDir tmp;
  const std::string account = "acct-5d1e0c9a-remnant-check";
  CtlSession ctl(tmp.path());
  // Once this command has succeeded the tables exist, which the direct insert below depends on.
  ctl.ok("list_cert_types");
  {
    // A second connection signs a user in behind the runner's back. Closing it does not clear the
    // log, because the runner still holds the database open.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "zennick.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw,
                           ("INSERT INTO user_state (id, phone, nickname, created_at, updated_at) "
                            "VALUES ('" +
                            account + "', '13800000000', 'n', 'a', 'a')")
                               .c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  // Proves that the runner sees the planted row; without this, finding no trace of the id later
  // would mean nothing.
  ASSERT_EQ(ctl.ok("get_local_user")["id"], account);
  ctl.ok("save_settings",
         {{"settings", {{"theme", "dark"}, {"language", "zh-CN"}, {"masterPasswordSet", false}}}});
  ctl.ok("logout");
  ASSERT_TRUE(ctl.ok("get_local_user").is_null());
  // Zeroing deleted content in the database is not enough in WAL mode, because earlier frames in
  // the log can still hold the page as it was. Both files are therefore searched as raw bytes.
  EXPECT_EQ(slurp(tmp / "zennick.db-wal").find(account), std::string::npos);
  EXPECT_EQ(slurp(tmp / "zennick.db").find(account), std::string::npos);
}

TEST(SecureDelete, DeletingATypeLeavesNoOldNotesBehind) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  // The type is given one plain text field. The record made from it carries its marker in the
  // notes, outside the field values.
  const json type =
      ctl.ok("create_cert_type", {{"name", "临时"},
                                  {"fields", json::array({{{"id", ""},
                                                           {"fieldName", "号"},
                                                           {"fieldType", "text"},
                                                           {"optionsJson", nullptr},
                                                           {"sortOrder", 0},
                                                           {"isEncrypted", false}}})}});
  const json cert = ctl.ok("create_cert", {{"typeId", type["id"]},
                                           {"name", "x"},
                                           {"notes", "旧备注-remnant-1"},
                                           {"values", json::array()}});
  // Replacing the notes makes remnant-1 an outdated copy, while remnant-2 stays current until the
  // delete. The two markers thus cover overwritten and deleted content.
  ctl.ok("update_cert", {{"id", cert["id"]},
                         {"name", "x"},
                         {"notes", "新备注-remnant-2"},
                         {"values", json::array()}});
  // Names the type alone, so its record, with the notes, has to go along with it.
  ctl.ok("delete_cert_type", {{"id", type["id"]}});
  // The session is still open, so the log is examined as the running application leaves it.
  for (const char* file : {"zennick.db", "zennick.db-wal"}) {
    const std::string bytes = slurp(tmp / file);
    EXPECT_EQ(bytes.find("remnant-1"), std::string::npos) << file;
    EXPECT_EQ(bytes.find("remnant-2"), std::string::npos) << file;
  }
}

}  // namespace
