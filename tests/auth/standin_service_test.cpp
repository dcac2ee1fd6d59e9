// The stand-in account service: its code rules, its answers, and the program itself.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "account_store.hpp"
#include "auth/envelope.hpp"
#include "code_book.hpp"
#include "phone_number.hpp"
#include "secure_random.hpp"
#include "service.hpp"
#include "standin_process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace as = account_service;
using namespace std::chrono_literals;
using testing_support::TempDir;

bool six_digits(const std::string& s) {
  return s.size() == 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(StandInCodes, ResendIntervalAttemptsExpiryAndSingleUse) {
  // An artificial start time lets the test step to exact boundaries without sleeping; 1000 hours
  // leaves room to look back a day without going below the clock's zero.
  const auto t0 = as::Clock::time_point{} + 1000h;
  {
    as::CodeBook book;
    auto first = book.issue("13800138000", "c", t0);
    ASSERT_TRUE(first.code);
    EXPECT_TRUE(six_digits(*first.code)) << *first.code;
    // The interval is 60 s, so at 59 s the refusal reports 1 s left.
    auto again = book.issue("13800138000", "c", t0 + 59s);
    EXPECT_FALSE(again.code);
    EXPECT_EQ(again.retry_in, 1s);
    EXPECT_TRUE(book.issue("13900139000", "c", t0 + 59s).code) << "another phone is not held up";
    EXPECT_EQ(book.check("13800138000", *first.code, t0 + 60s), as::Check::Accepted);
    EXPECT_EQ(book.check("13800138000", *first.code, t0 + 61s), as::Check::NoCode)
        << "a code is used once";
    // The refused request at 59 s did not restart the interval: it still counts from t0, so 61 s
    // is late enough even though the refusal was 2 s ago.
    EXPECT_TRUE(book.issue("13800138000", "c", t0 + 61s).code) << "61 s after the first code";
    EXPECT_EQ(book.check("15000000000", "123456", t0), as::Check::NoCode);
  }
  {
    // A fixed generator makes the right code known, so 654321 is certain to be a wrong guess.
    as::CodeBook book({}, [] { return std::optional<std::string>("123456"); });
    ASSERT_TRUE(book.issue("1", "c", t0).code);
    // Four wrong guesses leave the code alive; the fifth reports TooManyWrong and voids it, after
    // which even the right code finds nothing.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(book.check("1", "654321", t0), as::Check::Wrong);
    EXPECT_EQ(book.check("1", "654321", t0), as::Check::TooManyWrong);
    EXPECT_EQ(book.check("1", "123456", t0), as::Check::NoCode) << "void after 5 wrong guesses";
  }
  {
    as::CodeBook book({}, [] { return std::optional<std::string>("123456"); });
    ASSERT_TRUE(book.issue("1", "c", t0).code);
    ASSERT_TRUE(book.issue("2", "c", t0).code);
    // The lifetime is 300 s with the end excluded: 299 s is accepted and 300 s is expired. Two
    // phones are needed because the accepted check uses up the first code.
    EXPECT_EQ(book.check("1", "123456", t0 + 299s), as::Check::Accepted);
    EXPECT_EQ(book.check("2", "123456", t0 + 300s), as::Check::Expired);
    // Reporting Expired also discards the code, so the next check says NoCode.
    EXPECT_EQ(book.check("2", "123456", t0 + 301s), as::Check::NoCode);
  }
}

TEST(StandInCodes, DailyCapsPerPhoneAndPerClient) {
  const auto t0 = as::Clock::time_point{} + 1000h;
  as::CodeBook book;
  // Ten codes for one number in a day, however far apart; the eleventh waits for the first to
  // be 24 hours old.
  auto at = t0;
  // Steps of 61 s clear the resend interval, so the daily cap is what stops the next request. The
  // loop issues at t0 to t0 + 549 s and leaves `at` at t0 + 610 s.
  for (int i = 0; i < 10; ++i, at += 61s) {
    ASSERT_TRUE(book.issue("13800138000", "a", at).code) << i;
  }
  // A different client asks here, which shows that this cap belongs to the phone and not to the
  // client that used it up.
  auto eleventh = book.issue("13800138000", "b", at);
  EXPECT_FALSE(eleventh.code);
  EXPECT_EQ(eleventh.refusal, as::Refusal::PhoneDailyLimit);
  // The window slides instead of resetting at midnight: one second short of 24 hours all ten codes
  // still count, and at exactly 24 hours the first drops out, leaving nine.
  EXPECT_EQ(book.issue("13800138000", "b", t0 + 24h - 1s).refusal, as::Refusal::PhoneDailyLimit);
  EXPECT_TRUE(book.issue("13800138000", "b", t0 + 24h).code);

  // One address gets 30 codes a day across numbers; another address is not held up.
  as::CodeBook per_client;
  // The suffix runs from 10 to 39, giving thirty different 11-digit numbers, so neither the resend
  // interval nor the phone cap applies although all are issued at t0.
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(per_client.issue("139000000" + std::to_string(10 + i), "a", t0).code) << i;
  }
  auto refused = per_client.issue("13700000000", "a", t0 + 1h);
  EXPECT_FALSE(refused.code);
  EXPECT_EQ(refused.refusal, as::Refusal::ClientDailyLimit);
  EXPECT_TRUE(per_client.issue("13700000000", "b", t0 + 1h).code);
  // All thirty codes were issued at t0, so they leave the window together at t0 + 24 h and client
  // "a" may ask again.
  EXPECT_TRUE(per_client.issue("13600000000", "a", t0 + 24h).code);
}

// Accepted forms come out as the bare 11 digits, so one phone has one key however it was typed.
// Prefixes +86, 0086 and 86 are dropped along with spaces and hyphens, while dots, full-width
// digits, a stray plus and an embedded newline cause refusal. A null expectation marks a refusal.
TEST(StandInPhones, NumbersAreNormalisedOrRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"13800138000", "13800138000"},
      {"+8613800138000", "13800138000"},
      {"008613800138000", "13800138000"},
      {"8613800138000", "13800138000"},
      {"138 0013 8000", "13800138000"},
      {"138-0013-8000", "13800138000"},
      {"+86 138-0013-8000", "13800138000"},
      {" 0086 13800138000 ", "13800138000"},
      {"86013800138000", nullptr},   // 86 + 12 digits
      {"1380013800", nullptr},       // 10 digits
      {"138001380001", nullptr},     // 12 digits
      {"+85213800138000", nullptr},  // another country
      {"+1 650 555 0100", nullptr},
      {"+86", nullptr},
      {"", nullptr},
      {"138.0013.8000", nullptr},
      {"13800138000\ncode 1 2", nullptr},
      {"１３８００１３８０００", nullptr},  // full-width digits
      {"+8613800138000+", nullptr},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    auto got = as::normalise_phone(input);
    if (expected) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, expected);
    } else {
      // The streamed text is evaluated only when the expectation fails, so *got is read only when
      // there is a value.
      EXPECT_FALSE(got) << *got;
    }
  }
}

// Draws 200 codes and tokens to check their form and that they differ from draw to draw. It can
// show that the generators are not stuck, but not how random they are.
TEST(StandInCodes, SecretsAreWellFormedAndVary) {
  std::set<std::string> codes, tokens;
  for (int i = 0; i < 200; ++i) {
    auto code = as::six_digit_code();
    ASSERT_TRUE(code && six_digits(*code));
    codes.insert(*code);
    auto token = as::new_token();
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    tokens.insert(*token);
  }
  // With a million possible codes, 200 draws may repeat one by chance, so the bound is loose.
  // Tokens are long enough that a single repeat would mean a broken generator.
  EXPECT_GT(codes.size(), 150u);
  EXPECT_EQ(tokens.size(), 200u);
}

// Calls the answer functions directly, without a network or a child process. The delivery callback
// records the last phone and code in delivered_, which is how a test learns a code that the answer
// itself may hide. The callback captures the fixture, so a Service must not outlive it. dir_ is
// declared before store_, so the store is destroyed before its folder.
class StandInAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture does not create `sub` itself, so opening the store must cope with a missing
    // parent folder.
    auto opened = as::AccountStore::open(dir_ / "sub" / "accounts.db");
    ASSERT_TRUE(opened) << opened.error().text;
    store_ = std::move(opened.value());
  }
  as::Service service(bool dev) {
    return as::Service{codes_, *store_, dev,
                       [this](const std::string& phone, const std::string& code) {
                         delivered_ = phone + " " + code;
                       }};
  }
  TempDir dir_;
  std::unique_ptr<as::AccountStore> store_;
  as::CodeBook codes_;
  std::string delivered_;
  // Read once per test, so offsets such as now_ + 10s give exact remaining times however slowly
  // the test runs.
  const as::Clock::time_point now_ = as::Clock::now();
};

// Feeds bodies that are not JSON, lack a field, repeat one, have the wrong type or name an
// unsupported phone. Each must give an error status with ok false, a message and null data. An
// unknown software slug is the one case answered with 403.
TEST_F(StandInAnswers, MalformedRequestsGetAFailureEnvelope) {
  auto svc = service(false);
  struct Case {
    const char* body;
    int status;
  };
  const Case cases[] = {
      {"", 400},
      {"not json", 400},
      {"[]", 400},
      {R"({"softwareSlug":"zennick"})", 400},
      {R"({"phone":13800138000,"softwareSlug":"zennick"})", 400},
      {R"({"phone":"13800138000"})", 400},
      {R"({"phone":"13800138000","phone":"13900139000","softwareSlug":"zennick"})", 400},
      {R"({"phone":"13800138000","softwareSlug":"other"})", 403},
      {R"({"phone":"","softwareSlug":"zennick"})", 400},
      {R"({"phone":"138.0013.8000","softwareSlug":"zennick"})", 400},
      {R"({"phone":"+1 650 555 0100","softwareSlug":"zennick"})", 400},
      {R"({"phone":"13800138000\ncode 1 2","softwareSlug":"zennick"})", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto requested = as::answer_request_code(svc, c.body, "127.0.0.1", now_);
    // The exact status is checked for the code request alone; the verify answer for the same body
    // only has to be 400 or above.
    EXPECT_EQ(requested.status, c.status);
    // The verify endpoint also wants "code": cases without it are 400 there.
    for (const auto& a : {requested, as::answer_verify_code(svc, c.body, now_)}) {
      EXPECT_GE(a.status, 400);
      EXPECT_EQ(a.body["ok"], false);
      EXPECT_TRUE(a.body["message"].is_string());
      EXPECT_TRUE(a.body["data"].is_null());
    }
  }
  // Checked after the loop, so it covers all the cases: a refused request must not reach the
  // delivery callback.
  EXPECT_TRUE(delivered_.empty());
}

// Goes through request, early resend and sign-in, once with dev off and once with it on. Answers
// are read with the client's own envelope parser, so the service and the client cannot drift apart
// in format unnoticed. The two passes use different phones because they share one code book, where
// a second request for the same number at now_ would be too early.
TEST_F(StandInAnswers, CodeRequestAndSignInAnswerInTheClientsForm) {
  for (bool dev : {false, true}) {
    SCOPED_TRACE(dev);
    auto svc = service(dev);
    // As typed, and the number it names (the one delivered to and signed in).
    const std::string typed = dev ? "+86 139-0013-9000" : "13800138000";
    const std::string phone = dev ? "13900139000" : "13800138000";
    auto a = as::answer_request_code(
        svc, R"({"phone":")" + typed + R"(","softwareSlug":"zennick"})", "127.0.0.1", now_);
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // Delivery uses the normalised number: "+86 139-0013-9000" arrives as "13900139000 " followed
    // by the code.
    ASSERT_EQ(delivered_.substr(0, phone.size() + 1), phone + " ");
    const std::string code = delivered_.substr(phone.size() + 1);
    EXPECT_TRUE(six_digits(code));
    auto env = auth::vostrel::parse_envelope(a.body.dump(), auth::vostrel::DataRecord::RequestCode);
    ASSERT_TRUE(env) << env.error().text;
    EXPECT_TRUE(env.value().ok);
    // The code appears in the answer only in dev mode; otherwise the field is null and the code is
    // known through delivery alone.
    EXPECT_EQ((*env.value().data)["code"], dev ? nlohmann::json(code) : nlohmann::json(nullptr));

    // Sent in normalised form, so in the dev pass it also shows that the interval follows the
    // number and not its spelling. After 10 of 60 seconds the message must say 50.
    auto resend = as::answer_request_code(
        svc, R"({"phone":")" + phone + R"(","softwareSlug":"zennick"})", "127.0.0.1", now_ + 10s);
    EXPECT_EQ(resend.status, 429);
    EXPECT_EQ(resend.body["message"], "验证码发送过于频繁，请 50 秒后再试");

    // Signing in works after the refused resend, so that refusal leaves the first code valid.
    auto signed_in = as::answer_verify_code(
        svc, R"({"code":")" + code + R"(","phone":")" + typed + R"(","softwareSlug":"zennick"})",
        now_ + 20s);
    ASSERT_EQ(signed_in.status, 200) << signed_in.body.dump();
    auto verified =
        auth::vostrel::parse_envelope(signed_in.body.dump(), auth::vostrel::DataRecord::VerifyCode);
    ASSERT_TRUE(verified) << verified.error().text;
    const auto& data = *verified.value().data;
    EXPECT_EQ(data["user"]["phone"], phone);
    EXPECT_EQ(data["software"]["slug"], "zennick");
    EXPECT_EQ(data["token"].get<std::string>().size(), 43u);
  }
}

TEST_F(StandInAnswers, OneStableUserIdPerPhoneAcrossRestarts) {
  auto a = store_->user_id_for("13800138000");
  auto b = store_->user_id_for("13900139000");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.value(), b.value());
  EXPECT_EQ(a.value().size(), 36u);
  // Closes the first store before the file is opened again, so the id must come from disk and not
  // from memory.
  store_.reset();
  auto reopened = as::AccountStore::open(dir_ / "sub" / "accounts.db");
  ASSERT_TRUE(reopened);
  auto again = reopened.value()->user_id_for("13800138000");
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), a.value());
}

// Runs the real program with command lines it must reject. Status 2 stands for a bad command line
// and 1 for a certificate that cannot be loaded. The plain HTTP cases cover both wildcard
// addresses and one specific address that is not loopback; port 70000 is above the limit of 65535.
TEST(StandInProgram, RefusesUnsafeOrIncompleteCommandLines) {
  TempDir dir;
  const std::string db = (dir / "a.db").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--db", db}, 2, "--listen HOST:PORT is required"},
      {{"--listen", "0.0.0.0:0", "--db", db}, 2, "refusing plain HTTP"},
      {{"--listen", "192.0.2.1:18080", "--db", db}, 2, "refusing plain HTTP"},
      {{"--listen", "[::]:0", "--db", db}, 2, "refusing plain HTTP"},
      {{"--listen", "127.0.0.1", "--db", db}, 2, "--listen expects HOST:PORT"},
      {{"--listen", "127.0.0.1:70000", "--db", db}, 2, "--listen expects HOST:PORT"},
      {{"--listen", "127.0.0.1:0", "--tls-cert", "c.pem", "--db", db}, 2, "go together"},
      {{"--listen", "127.0.0.1:0", "--tls-cert", (dir / "none.pem").string(), "--tls-key",
        (dir / "none.key").string(), "--db", db},
       1,
       "cannot load the TLS certificate"},
      {{"--listen", "127.0.0.1:0", "--bogus"}, 2, "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // If the program accepted such a line it would keep running, and the helper would return -1
    // after 5 seconds, so the case fails instead of hanging.
    auto exit = auth_test::run_standin_expecting_exit(c.args);
    EXPECT_EQ(exit.status, c.status);
    EXPECT_NE(exit.err.find(c.says), std::string::npos) << exit.err;
  }
}

}  // namespace
