// The stand-in service's account file is its owner's alone, under the usual umask too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "account_store.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(StandInStore, AccountFileAndNewFolderAreOwnerOnly) {
  const mode_t saved = ::umask(022);
  testing_support::TempDir tmp;
  const fs::path file = tmp / "service" / "accounts.db";
  {
    auto store = account_service::AccountStore::open(file);
    ASSERT_TRUE(store) << store.error().text;
    ASSERT_TRUE(store.value()->user_id_for("13800000000"));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  }
  EXPECT_EQ(mode_of(tmp / "service"), 0700u);
  // A file an older version left readable is tightened on the next start.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_TRUE(account_service::AccountStore::open(file));
  EXPECT_EQ(mode_of(file), 0600u);
  ::umask(saved);
}

}  // namespace
