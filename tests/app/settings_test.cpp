// Settings through the runner: defaults, round trip and strict reading of the stored flag.
#include <gtest/gtest.h>

#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using testing_support::CtlSession;
using testing_support::TempDir;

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
  ctl.finish();

  // Only the exact text "true" reads as set.
  for (const char* stored : {"TRUE", "1", "yes", "true "}) {
    std::string sql = std::string("INSERT OR REPLACE INTO settings VALUES "
                                  "('master_password_set', '") +
                      stored + "');";
    ASSERT_EQ(std::system(("sqlite3 '" + (tmp / "zennick.db").string() + "' \"" + sql + "\"")
                              .c_str()),
              0);
    CtlSession again(tmp.path());
    EXPECT_EQ(again.ok("get_settings")["masterPasswordSet"], false) << stored;
  }
}

TEST(Settings, SaveDoesNotTouchTheSaltRow) {
  TempDir tmp;
  ASSERT_EQ(std::system(("mkdir -p '" + tmp.path().string() + "'").c_str()), 0);
  {
    CtlSession ctl(tmp.path());
    ctl.ok("get_settings");
  }
  std::string db = (tmp / "zennick.db").string();
  ASSERT_EQ(std::system(("sqlite3 '" + db +
                         "' \"INSERT INTO settings VALUES ('encryption_salt', 'AAAA');\"")
                            .c_str()),
            0);
  CtlSession ctl(tmp.path());
  ctl.ok("save_settings",
         {{"settings", {{"theme", "a"}, {"language", "b"}, {"masterPasswordSet", true}}}});
  auto settings = ctl.ok("get_settings");
  EXPECT_FALSE(settings.contains("encryptionSalt"));
  ctl.finish();
  FILE* p = popen(("sqlite3 '" + db + "' \"SELECT value FROM settings WHERE key = "
                                      "'encryption_salt'\"")
                      .c_str(),
                  "r");
  char buf[64] = {};
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  pclose(p);
  EXPECT_STREQ(buf, "AAAA\n");
}

}  // namespace
