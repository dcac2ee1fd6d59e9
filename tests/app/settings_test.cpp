// Settings through the runner: defaults, round trip and strict reading of the stored values.
#include <gtest/gtest.h>

#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

// Covers a fresh folder, a save, and rows written behind the runner's back with the sqlite3
// command, which must be on the PATH. The replies are compared as parsed JSON, so key order does
// not matter here.
TEST(Settings, DefaultsRoundTripAndFlagReading) {
  TempDir tmp;
  CtlSession ctl(tmp.path());
  EXPECT_EQ(ctl.ok("get_settings"),
            json::parse(R"({"theme":"light","language":"zh-CN","masterPasswordSet":false})"));

  EXPECT_TRUE(ctl.ok("save_settings", {{"settings",
                                        {{"theme", "dark"},
                                         {"language", "en"},
                                         {"masterPasswordSet", true}}}})
                  .is_null());
  EXPECT_EQ(ctl.ok("get_settings"),
            json::parse(R"({"theme":"dark","language":"en","masterPasswordSet":true})"));

  // A stored empty value is returned as it is, not replaced by the default.
  ctl.ok("save_settings",
         {{"settings", {{"theme", ""}, {"language", ""}, {"masterPasswordSet", false}}}});
  EXPECT_EQ(ctl.ok("get_settings"),
            json::parse(R"({"theme":"","language":"","masterPasswordSet":false})"));
  // Ends the session before the database is edited from outside and before new sessions start,
  // since one data folder takes one running copy at a time.
  ctl.finish();

  // Only the exact text "true" reads as set.
  for (const char* stored : {"TRUE", "1", "yes", "true "}) {
    std::string sql = std::string("INSERT OR REPLACE INTO settings VALUES "
                                  "('master_password_set', '") +
                      stored + "');";
    // The shell sees the path in single quotes and the SQL in double quotes, which leaves single
    // quotes free for the SQL values. A status other than 0 stops the test, as the reads below
    // would then prove nothing.
    ASSERT_EQ(std::system(("sqlite3 '" + (tmp / "zennick.db").string() + "' \"" + sql + "\"")
                              .c_str()),
              0);
    // A new session for each value, so the row is read after a fresh start. It ends with the loop
    // turn, before the next edit.
    CtlSession again(tmp.path());
    EXPECT_EQ(again.ok("get_settings")["masterPasswordSet"], false) << stored;
  }
}

TEST(Settings, SaveDoesNotTouchTheSaltRow) {
  TempDir tmp;
  ASSERT_EQ(std::system(("mkdir -p '" + tmp.path().string() + "'").c_str()), 0);
  {
    // A short session that creates the database and its settings table; the block ends it before
    // sqlite3 writes to the file.
    CtlSession ctl(tmp.path());
    ctl.ok("get_settings");
  }
  std::string db = (tmp / "zennick.db").string();
  // A plain INSERT rather than a replacing one: it counts on no salt row having been stored by the
  // session above.
  ASSERT_EQ(std::system(("sqlite3 '" + db +
                         "' \"INSERT INTO settings VALUES ('encryption_salt', 'AAAA');\"")
                            .c_str()),
            0);
  CtlSession ctl(tmp.path());
  ctl.ok("save_settings",
         {{"settings", {{"theme", "a"}, {"language", "b"}, {"masterPasswordSet", true}}}});
  auto settings = ctl.ok("get_settings");
  // The salt shares a table with the settings but must not appear in the reply to the page.
  EXPECT_FALSE(settings.contains("encryptionSalt"));
  ctl.finish();
  FILE* p = popen(("sqlite3 '" + db + "' \"SELECT value FROM settings WHERE key = "
                                      "'encryption_salt'\"")
                      .c_str(),
                  "r");
  char buf[64] = {};
  // fgets returns null when the query prints no line, which is what a deleted row would give. It
  // keeps the line break it reads, hence "AAAA\n" below.
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  EXPECT_STREQ(buf, "AAAA\n");
}

// The page zoom: null until saved, only the page's steps are taken, and a stored text that is
// not exactly one of them reads as null.
TEST(Settings, ZoomKeepsOnlyThePageSteps) {
  TempDir tmp;
  {
    CtlSession ctl(tmp.path());
    EXPECT_TRUE(ctl.ok("get_zoom").is_null());
    EXPECT_TRUE(ctl.ok("save_zoom", {{"percent", 150}}).is_null());
    EXPECT_EQ(ctl.ok("get_zoom"), 150);
    // 99 and 101 lie on either side of the step 100, and 301 is one past the step 300, so a level
    // near a step is refused, not rounded to it.
    for (int refused : {0, -100, 99, 101, 126, 301, 1000}) {
      EXPECT_EQ(ctl.error("save_zoom", {{"percent", refused}}).rfind("数据库错误: ", 0), 0u)
          << refused;
      EXPECT_EQ(ctl.ok("get_zoom"), 150) << "a refused level leaves the saved one: " << refused;
    }
    // A text or a fraction is refused as an argument, with a message naming `percent`, unlike the
    // whole numbers above, which get the database error.
    EXPECT_NE(ctl.error("save_zoom", {{"percent", "200"}}).find("`percent`"), std::string::npos);
    EXPECT_NE(ctl.error("save_zoom", {{"percent", 1.25}}).find("`percent`"), std::string::npos);
    // 300 must stay last: the check after save_settings expects the level saved here.
    for (int step : {50, 67, 100, 300}) {
      EXPECT_TRUE(ctl.ok("save_zoom", {{"percent", step}}).is_null()) << step;
      EXPECT_EQ(ctl.ok("get_zoom"), step);
    }
    // The other settings are untouched by it, and it by them.
    ctl.ok("save_settings",
           {{"settings", {{"theme", "dark"}, {"language", "zh-CN"}, {"masterPasswordSet", false}}}});
    EXPECT_EQ(ctl.ok("get_zoom"), 300);
    EXPECT_EQ(ctl.ok("get_settings")["theme"], "dark");
    ctl.finish();
  }
  // Some have spaces or other characters around a number, one does not fit in 32 bits, and "130"
  // is a proper number that is not a step. Reading the leading digits alone would not be strict
  // enough: "125%" must give null, not 125.
  for (const char* stored : {"125 ", " 125", "1.25", "125%", "", "abc", "99999999999", "130"}) {
    std::string sql =
        std::string("INSERT OR REPLACE INTO settings VALUES ('zoom', '") + stored + "');";
    ASSERT_EQ(std::system(("sqlite3 '" + (tmp / "zennick.db").string() + "' \"" + sql + "\"")
                              .c_str()),
              0);
    CtlSession again(tmp.path());
    EXPECT_TRUE(again.ok("get_zoom").is_null()) << stored;
  }
}

}  // namespace
