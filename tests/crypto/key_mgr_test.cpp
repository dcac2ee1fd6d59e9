// The data key as the database decides it: account id or fallback pass phrase, and the salt row.
#include "crypto/key_mgr.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/key_derive.hpp"
#include "db/migrations.hpp"
#include "db/row.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/build_config.hpp"

using testing_support::TempDir;

namespace {

// Fixed forever: every stored cipher text depends on it.
constexpr const char* kPrefix = "zennick-dkey-v1:";

// Every test gets its own directory and a freshly migrated database without a salt row. The
// helpers take the database lock themselves and release it on return, so a test must not hold a
// guard while calling them.
class KeyMgr : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text;
    database_ = std::move(opened.value());
    ASSERT_TRUE(db::migrations::run(database_->lock().conn()));
  }
  // A failed ASSERT here returns from this helper only. The failure is recorded, but the calling
  // test carries on.
  void sql(const std::string& statement) {
    auto g = database_->lock();
    auto s = g->exec_batch(statement.c_str());
    ASSERT_TRUE(s) << s.error().text;
  }
  // All matching rows are returned rather than the first, so a salt stored twice would show up as
  // a second entry.
  std::vector<std::string> salt_rows() {
    auto g = database_->lock();
    auto stmt = g->prepare("SELECT value FROM settings WHERE key = 'encryption_salt'");
    std::vector<std::string> rows;
    while (stmt.value().step().value()) rows.push_back(db::Row(stmt.value()).text(0));
    return rows;
  }
  // On failure this records the error and returns an empty key, so a test that compares two keys
  // should also know that one of them has the full length.
  util::SecretBytes key() {
    auto k = crypto::key_mgr::get_encryption_key(database_->lock().conn());
    EXPECT_TRUE(k) << k.error().text;
    return k ? k.value() : util::SecretBytes{};
  }

  // Members are destroyed in reverse order, so the database closes before its directory goes.
  // Swapping these two would break that.
  TempDir dir_;
  std::unique_ptr<db::Database> database_;
};

}  // namespace

TEST_F(KeyMgr, FirstRequestCreatesTheSaltOnceAndLaterRequestsReuseIt) {
  EXPECT_TRUE(salt_rows().empty());
  const auto first = key();
  ASSERT_EQ(first.size(), 32u);
  const auto rows = salt_rows();
  ASSERT_EQ(rows.size(), 1u);
  // Sixteen bytes are five full groups of three and one byte over, so Base64 needs six groups of
  // four, 24 characters.
  EXPECT_EQ(rows[0].size(), 24u);
  auto salt = util::base64::decode(rows[0]);
  ASSERT_TRUE(salt);
  EXPECT_EQ(salt.value().size(), 16u);

  // The second request must find the stored row. A new salt would change the key and leave
  // everything sealed under the first one unreadable.
  EXPECT_EQ(key(), first);
  EXPECT_EQ(salt_rows(), rows);

  // Nobody signed in: the fallback pass phrase after the fixed prefix.
  const auto expected =
      crypto::key_derive::derive_key(std::string(kPrefix) + build_config::fallback_passphrase,
                                     std::span<const uint8_t>(salt.value()));
  EXPECT_EQ(first, expected.key);
}

TEST_F(KeyMgr, KeyFollowsTheSignedInAccount) {
  const auto fallback = key();
  sql("INSERT INTO user_state (id, phone, created_at, updated_at) "
      "VALUES ('u-1001', '13800000000', datetime('now'), datetime('now'))");
  const auto account = key();
  EXPECT_NE(account, fallback);
  EXPECT_EQ(key(), account);

  // The expected key is rebuilt from the salt created before sign-in, which shows that signing in
  // changes the pass phrase and not the salt.
  auto salt = util::base64::decode(salt_rows().at(0)).value();
  EXPECT_EQ(account, crypto::key_derive::derive_key(std::string(kPrefix) + "u-1001",
                                                    std::span<const uint8_t>(salt))
                         .key);

  // Only the id changes while the phone number stays, so the key depends on the id.
  sql("UPDATE user_state SET id = 'u-2002'");
  const auto other = key();
  EXPECT_NE(other, account);
  EXPECT_NE(other, fallback);

  sql("DELETE FROM user_state");
  // Once the account row is gone the first key comes back exactly, because the salt row outlived
  // both account changes.
  EXPECT_EQ(key(), fallback);
}

// Nobody is signed in on either database, so both use the same pass phrase and only their
// separately drawn salts can make the keys differ.
TEST_F(KeyMgr, SameAccountOnAnotherDatabaseGetsAnotherKey) {
  TempDir other_dir;
  auto other = db::Database::open(other_dir.path());
  ASSERT_TRUE(other);
  ASSERT_TRUE(db::migrations::run(other.value()->lock().conn()));
  EXPECT_NE(key(), crypto::key_mgr::get_encryption_key(other.value()->lock().conn()).value());
}

TEST_F(KeyMgr, UnreadableSaltFailsAndIsNeverReplaced) {
  sql("INSERT INTO settings (key, value) VALUES ('encryption_salt', '!!!')");
  // Asking twice matters: had the first failure replaced the bad row, the second request would
  // succeed. Three characters are not a multiple of four, hence the length error.
  for (int i = 0; i < 2; ++i) {
    auto k = crypto::key_mgr::get_encryption_key(database_->lock().conn());
    ASSERT_FALSE(k);
    EXPECT_NE(k.error().text.find("length"), std::string::npos) << k.error().text;
  }
  EXPECT_EQ(salt_rows(), std::vector<std::string>{"!!!"});
}

TEST_F(KeyMgr, StoredSaltOfAnyLengthIsUsedUnchanged) {
  // A salt row that exists is used whatever its size. AQID decodes to the three bytes 1, 2, 3, far
  // from the 16 that a new salt gets.
  for (std::string stored : {"", "AQID"}) {
    SCOPED_TRACE(stored);
    sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('encryption_salt', '" + stored +
        "')");
    auto salt = util::base64::decode(stored).value();
    EXPECT_EQ(key(), crypto::key_derive::derive_key(
                         std::string(kPrefix) + build_config::fallback_passphrase,
                         std::span<const uint8_t>(salt))
                         .key);
    EXPECT_EQ(salt_rows(), std::vector<std::string>{stored});
  }
}

TEST_F(KeyMgr, StorageFailuresAreReportedNotPapered) {
  // A missing table must surface as SQLite's own error and not be taken for a database that has no
  // salt yet.
  sql("DROP TABLE settings");
  auto k = crypto::key_mgr::get_encryption_key(database_->lock().conn());
  ASSERT_FALSE(k);
  EXPECT_NE(k.error().text.find("no such table"), std::string::npos) << k.error().text;
}
