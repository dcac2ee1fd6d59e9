// The sign-in commands on a real database: against a scripted service and the stand-in.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/auth_cmds.hpp"
#include "crypto/aes.hpp"
#include "crypto/key_mgr.hpp"
#include "db/migrations.hpp"
#include "db/row.hpp"
#include "standin_process.hpp"
#include "support/ctl_session.hpp"
#include "support/temp_dir.hpp"
#include "test_servers.hpp"

namespace {

namespace ac = commands::auth_cmds;
using auth_test::Scripted;
using auth_test::ScriptServer;
using auth_test::StandIn;
using testing_support::TempDir;

struct Row {
  // Order matters: rows() fills this by position from its SELECT, and as all six members are
  // strings, a swap would compile and only mix the values up.
  std::string id, phone, nickname, token, created_at, updated_at;
};

// The arguments are spliced into the JSON unescaped, so they must hold no quotes or backslashes.
// service_phone is separate from the phone the user types, so that a test can show which of the
// two is stored.
std::string sign_in_body(const std::string& token, const std::string& id,
                         const std::string& service_phone) {
  return R"({"ok":true,"message":null,"data":{"token":")" + token + R"(","user":{"id":")" + id +
         R"(","phone":")" + service_phone + R"(","status":"active"},)" +
         R"("software":{"id":"s-1","slug":"zennick","name":"Zennick"}}})";
}

// Gives each test an empty, migrated database in its own folder. Tests run a command on db_ and
// then read user_state directly through rows(), so that the stored form is checked as well as the
// reported one.
class LocalAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = db::Database::open(dir_.path());
    ASSERT_TRUE(opened) << opened.error().text;
    db_ = std::move(opened.value());
    ASSERT_TRUE(db::migrations::run(db_->lock().conn()));
  }

  std::vector<Row> rows() {
    auto g = db_->lock();
    auto stmt = g->prepare(
        "SELECT id, phone, nickname, token, created_at, updated_at FROM user_state ORDER BY id");
    std::vector<Row> out;
    while (stmt.value().step().value()) {
      db::Row s(stmt.value());
      out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    }
    return out;
  }

  // Decrypts the token of the single stored row with the key obtained from the same database.
  // ASSERT_ macros need a void function, hence EXPECT_ and an empty return, which fails the
  // caller's comparison too. The lock taken for the key ends with its statement, before rows()
  // locks again.
  std::string decrypted_token() {
    auto key = crypto::key_mgr::get_encryption_key(db_->lock().conn());
    EXPECT_TRUE(key);
    auto all = rows();
    EXPECT_EQ(all.size(), 1u);
    if (!key || all.size() != 1) return "";
    auto plain = crypto::aes::decrypt(all[0].token, key.value());
    EXPECT_TRUE(plain) << plain.error().text;
    return plain ? plain.value() : "";
  }

  // Declared before db_ and so destroyed after it: the database closes before its folder goes.
  TempDir dir_;
  std::unique_ptr<db::Database> db_;
};

// Accepts the 19-character form YYYY-MM-DD HH:MM:SS: dashes at 4 and 7, a space at 10, colons at
// 13 and 16, digits elsewhere. A T at position 10 or a closing Z is refused. It checks the shape,
// not whether the month or hour exists.
bool is_sqlite_utc_stamp(const std::string& s) {
  if (s.size() != 19) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool ok = (i == 4 || i == 7)     ? c == '-'
                    : i == 10              ? c == ' '
                    : (i == 13 || i == 16) ? c == ':'
                                           : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

TEST_F(LocalAccount, NobodySignedInAndSignOutOfNobody) {
  auto user = ac::get_local_user(*db_);
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_FALSE(user.value().has_value());
  ASSERT_TRUE(ac::logout(*db_));
  EXPECT_TRUE(rows().empty());
}

// The service reports +86 138 0013 8000 but the user typed 13800138000, and the typed form is what
// the row, its nickname and the returned user must carry. The stored token differs from the plain
// one and yet decrypts to it.
TEST_F(LocalAccount, SignInStoresTypedPhoneAndTokenEncryptedUnderTheNewKey) {
  ScriptServer service;
  service.answer(Scripted{200, sign_in_body("tok-secret-1", "u-42", "+86 138 0013 8000")});
  auto user = ac::login(*db_, service.base_url(), "13800138000", "123456");
  ASSERT_TRUE(user) << user.error().message();
  EXPECT_EQ(user.value().id, "u-42");
  EXPECT_EQ(user.value().phone, "13800138000");
  EXPECT_EQ(user.value().nickname, "13800138000");

  auto all = rows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "u-42");
  EXPECT_EQ(all[0].phone, "13800138000");
  EXPECT_EQ(all[0].nickname, "13800138000");
  EXPECT_NE(all[0].token, "tok-secret-1");
  EXPECT_TRUE(is_sqlite_utc_stamp(all[0].created_at)) << all[0].created_at;
  EXPECT_TRUE(is_sqlite_utc_stamp(all[0].updated_at)) << all[0].updated_at;
  EXPECT_EQ(decrypted_token(), "tok-secret-1");

  auto remembered = ac::get_local_user(*db_);
  ASSERT_TRUE(remembered && remembered.value());
  EXPECT_EQ(remembered.value()->id, "u-42");
  EXPECT_EQ(remembered.value()->phone, "13800138000");

  // The same service id again replaces the row; the new token is under the same id's key.
  service.answer(Scripted{200, sign_in_body("tok-secret-2", "u-42", "x")});
  // A different phone with the same id u-42 must leave one row, not two: the service id identifies
  // the account, and phone, nickname and token are overwritten.
  ASSERT_TRUE(ac::login(*db_, service.base_url(), "139 0013 9000", "654321"));
  all = rows();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].phone, "139 0013 9000");
  EXPECT_EQ(all[0].nickname, "139 0013 9000");
  EXPECT_EQ(decrypted_token(), "tok-secret-2");

  ASSERT_TRUE(ac::logout(*db_));
  EXPECT_TRUE(rows().empty());
  auto after = ac::get_local_user(*db_);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after.value().has_value());
}

// The client's text arrives behind a prefix, so 500 with oops gives `授权错误: 验证码登录失败: oops`. The
// table is read after each refusal, since a half-finished sign-in would show as a row.
TEST_F(LocalAccount, FailedSignInWritesNothing) {
  ScriptServer service;
  struct Case {
    Scripted answer;
    std::string error;
  };
  const Case cases[] = {
      {{200, R"({"ok":true})"}, "授权错误: 响应缺少 data 字段"},
      {{200, R"({"ok":true,"data":null})"}, "授权错误: 响应缺少 data 字段"},
      {{200, R"({"ok":false})"}, "授权错误: 验证码登录失败"},
      {{400, R"({"ok":false,"message":"验证码错误"})"}, "授权错误: 验证码错误"},
      {{500, "oops"}, "授权错误: 验证码登录失败: oops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    service.answer(c.answer);
    auto user = ac::login(*db_, service.base_url(), "13800138000", "123456");
    ASSERT_FALSE(user);
    EXPECT_EQ(user.error().message(), c.error);
    EXPECT_TRUE(rows().empty());
  }
  auto insecure = ac::login(*db_, "http://accounts.example.com", "13800138000", "123456");
  ASSERT_FALSE(insecure);
  EXPECT_EQ(insecure.error().message(),
            "授权错误: 授权服务地址必须使用 https://（http:// 仅限本机地址）: "
            "http://accounts.example.com");
  EXPECT_TRUE(rows().empty());
}

TEST_F(LocalAccount, RequestCodeReportsTheClientTextAsAuthorisationError) {
  ScriptServer service;
  service.answer(Scripted{200, R"({"ok":true})"});
  EXPECT_TRUE(ac::request_code(service.base_url(), "13800138000"));
  service.answer(Scripted{200, R"({"ok":false,"message":null})"});
  auto refused = ac::request_code(service.base_url(), "13800138000");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "授权错误: 发送验证码失败");
  service.answer(Scripted{503, ""});
  auto down = ac::request_code(service.base_url(), "13800138000");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message(), "授权错误: 服务器返回错误: 503 Service Unavailable - ");
}

// Both rounds share one local database and nobody signs out between them, so the second sign-in
// meets the row of the first and must still end with one.
TEST_F(LocalAccount, SignInAgainstTheStandIn) {
  TempDir service_dir;
  const std::string phone = "13800138000";
  std::string first_id;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A fresh process each round: same account file, so the same user id; no resend wait.
    StandIn service({"--listen", "127.0.0.1:0", "--db", (service_dir / "accounts.db").string()});
    ASSERT_TRUE(ac::request_code(service.base_url(), phone));
    auto code = service.code_for(phone);
    ASSERT_TRUE(code);
    auto wrong =
        ac::login(*db_, service.base_url(), phone, *code == "000000" ? "111111" : "000000");
    // The code tried is 000000 unless that happens to be the real one, then 111111, so it is wrong
    // either way. The right code must still work after this failed attempt.
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "授权错误: 验证码错误");

    auto user = ac::login(*db_, service.base_url(), phone, *code);
    ASSERT_TRUE(user) << user.error().message();
    if (round == 0) first_id = user.value().id;
    EXPECT_EQ(user.value().id, first_id);
    auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, first_id);
    EXPECT_EQ(all[0].phone, phone);
    const std::string token = decrypted_token();
    // This also guards the log search below: decrypted_token() returns an empty string on failure,
    // and find() of an empty string gives 0, not npos.
    EXPECT_EQ(token.size(), 43u);

    // The stand-in logs neither the code nor the token.
    service.stop();
    EXPECT_EQ(service.stderr_text().find(*code), std::string::npos);
    EXPECT_EQ(service.stderr_text().find(token), std::string::npos);
  }
}

// Six commands go in, one JSON object a line, and six answers must come out in the same order.
// `{"ok":null}` stands for nobody signed in as well as for a finished request_code or logout, so
// the last line is what proves the sign-out.
TEST(LocalAccountRunner, CommandsThroughTheRunnerPrintNoSecret) {
  TempDir data;
  ScriptServer service;
  service.answer(Scripted{200, sign_in_body("tok-never-shown-7f3a", "u-runner", "p")});
  const std::string input = R"({"command":"get_local_user"})"
                            "\n"
                            R"({"command":"request_code","args":{"phone":"13800138000"}})"
                            "\n"
                            R"({"command":"login","args":{"phone":"13800138000","code":"918273"}})"
                            "\n"
                            R"({"command":"get_local_user"})"
                            "\n"
                            R"({"command":"logout"})"
                            "\n"
                            R"({"command":"get_local_user"})"
                            "\n";
  auto run = testing_support::run_ctl(
      {"--data-dir", data.path().string(), "--account-url", service.base_url()}, input);
  ASSERT_EQ(run.status, 0) << run.err;
  // request_code against a sign-in answer still succeeds: its "data" is a different record
  // with no required members, and the extra ones are ignored.
  EXPECT_EQ(
      run.out,
      "{\"ok\":null}\n"
      "{\"ok\":null}\n"
      "{\"ok\":{\"id\":\"u-runner\",\"phone\":\"13800138000\",\"nickname\":\"13800138000\"}}\n"
      "{\"ok\":{\"id\":\"u-runner\",\"phone\":\"13800138000\",\"nickname\":\"13800138000\"}}\n"
      "{\"ok\":null}\n"
      "{\"ok\":null}\n");
  // Comparing run.out in full already rules the secrets out there; run.err is compared with
  // nothing else, so this is its only check.
  for (const std::string& secret : {std::string("tok-never-shown-7f3a"), std::string("918273")}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos);
    EXPECT_EQ(run.err.find(secret), std::string::npos);
  }
}

}  // namespace
