// The account client against scripted loopback servers: every outcome of both calls.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "auth/base_url.hpp"
#include "auth/vostrel.hpp"
#include "test_servers.hpp"

namespace {

using namespace std::chrono_literals;
using auth::vostrel::ClientOptions;
using auth_test::RawServer;
using auth_test::Scripted;
using auth_test::ScriptServer;

// What a call must give: success, an exact text, or a text starting with `text`.
struct Expect {
  enum Kind { Success, Exact, Prefix } kind;
  std::string text;
};
Expect success() {
  return {Expect::Success, ""};
}
Expect exact(std::string t) {
  return {Expect::Exact, std::move(t)};
}
Expect prefix(std::string t) {
  return {Expect::Prefix, std::move(t)};
}

// Judges one call's outcome. Callers pass an empty `text` after a success, because they read
// error() only on failure. The ASSERT_ macros return from this function alone, so the calling test
// runs on after a mismatch; a test that then reads error() must check the result again itself.
void check(const char* call, const Expect& want, bool ok, const std::string& text) {
  SCOPED_TRACE(call);
  switch (want.kind) {
    case Expect::Success: EXPECT_TRUE(ok) << text; break;
    case Expect::Exact:
      ASSERT_FALSE(ok);
      EXPECT_EQ(text, want.text);
      break;
    case Expect::Prefix:
      ASSERT_FALSE(ok);
      // substr() clips at the end of a shorter text, so a text shorter than the prefix fails the
      // comparison instead of throwing.
      EXPECT_EQ(text.substr(0, want.text.size()), want.text) << text;
      EXPECT_GT(text.size(), want.text.size()) << "the detail after the prefix is missing";
      break;
  }
}

// One scripted answer with what each call must make of it. Both calls get the same status and
// body, so a row shows where they differ: for 500 with {"ok":false}, request_code names the status
// while verify_code gives its fixed sign-in text.
struct Row {
  const char* name;
  int status;
  std::string body;
  Expect request_code;
  Expect verify_code;
};

// Only the value of "data", without the envelope: its own braces are balanced, so users put
// `{"ok":true,"data":` before it and one `}` after. The user and software ids differ (u-42 and
// s-1), so mixing them up would show.
const std::string kGoodData =
    R"({"token":"tok-1","user":{"id":"u-42","phone":"+86 138","status":"active"},)"
    R"("software":{"id":"s-1","slug":"zennick","name":"Zennick"}})";

// Grouped by how the client decides. With a failure status, a proper envelope gives its "message",
// even an empty one; without a message each call has its own text; another body is quoted whole.
// "data" may only be absent or null there, so 400 with "data":{"a":1} is quoted although it has a
// message. With a successful status, a malformed body is a parse failure; then "ok" decides, then
// "data", which verify_code needs and request_code does not.
std::vector<Row> rows() {
  return {
      // Failure status, envelope with "message": the message unchanged, whatever "ok" says.
      {"failure status, message", 429, R"({"ok":false,"message":"请稍后再试"})",
       exact("请稍后再试"), exact("请稍后再试")},
      {"failure status, message, ok true", 400, R"({"ok":true,"message":"验证码错误"})",
       exact("验证码错误"), exact("验证码错误")},
      {"failure status, empty message", 400, R"({"ok":false,"message":""})", exact(""), exact("")},
      {"failure status, unknown members ignored", 403,
       R"({"ok":false,"message":"拒绝","extra":[1,2],"data":null})", exact("拒绝"), exact("拒绝")},
      // Failure status, envelope without "message".
      {"failure status, no message", 500, R"({"ok":false})",
       exact("服务器错误: 500 Internal Server Error"), exact("验证码登录失败")},
      {"failure status, null message", 404, R"({"ok":false,"message":null,"data":null})",
       exact("服务器错误: 404 Not Found"), exact("验证码登录失败")},
      {"failure status, unregistered code", 599, R"({"ok":false})",
       exact("服务器错误: 599 <unknown status code>"), exact("验证码登录失败")},
      // Failure status, body that is not such an envelope: the whole body as received.
      {"failure status, not JSON", 502, "<html>bad gateway</html>",
       exact("服务器返回错误: 502 Bad Gateway - <html>bad gateway</html>"),
       exact("验证码登录失败: <html>bad gateway</html>")},
      {"failure status, empty body", 404, "", exact("服务器返回错误: 404 Not Found - "),
       exact("验证码登录失败: ")},
      {"failure status, data not null", 400, R"({"ok":false,"message":"x","data":{"a":1}})",
       exact(R"(服务器返回错误: 400 Bad Request - {"ok":false,"message":"x","data":{"a":1}})"),
       exact(R"(验证码登录失败: {"ok":false,"message":"x","data":{"a":1}})")},
      {"failure status, ok missing", 401, R"({"message":"x"})",
       exact(R"(服务器返回错误: 401 Unauthorized - {"message":"x"})"),
       exact(R"(验证码登录失败: {"message":"x"})")},
      {"failure status, member twice", 400, R"({"ok":false,"message":"a","message":"b"})",
       exact(R"(服务器返回错误: 400 Bad Request - {"ok":false,"message":"a","message":"b"})"),
       exact(R"(验证码登录失败: {"ok":false,"message":"a","message":"b"})")},
      {"redirect is not followed", 302, "", exact("服务器返回错误: 302 Found - "),
       exact("验证码登录失败: ")},
      // Successful status, body not an envelope carrying the call's record.
      {"success status, not JSON", 200, "ok", prefix("解析响应失败: "), prefix("解析响应失败: ")},
      {"success status, empty body", 200, "", prefix("解析响应失败: "), prefix("解析响应失败: ")},
      {"success status, array", 200, "[]", prefix("解析响应失败: "), prefix("解析响应失败: ")},
      {"success status, ok missing", 200, R"({"data":null})", prefix("解析响应失败: "),
       prefix("解析响应失败: ")},
      {"success status, ok a string", 200, R"({"ok":"true"})", prefix("解析响应失败: "),
       prefix("解析响应失败: ")},
      {"success status, message a number", 200, R"({"ok":false,"message":5})",
       prefix("解析响应失败: "), prefix("解析响应失败: ")},
      {"success status, data an array", 200, R"({"ok":true,"data":[]})", prefix("解析响应失败: "),
       prefix("解析响应失败: ")},
      {"success status, ok twice", 200, R"({"ok":false,"ok":true})", prefix("解析响应失败: "),
       prefix("解析响应失败: ")},
      {"success status, data.code a number", 200, R"({"ok":true,"data":{"code":123456}})",
       prefix("解析响应失败: "), prefix("解析响应失败: ")},
      {"success status, data.user.status missing", 200,
       R"({"ok":true,"data":{"token":"t","user":{"id":"u","phone":"p"},)"
       R"("software":{"id":"s","slug":"zennick","name":"Z"}}})",
       success(), prefix("解析响应失败: ")},
      {"success status, data.software.slug missing", 200,
       R"({"ok":true,"data":{"token":"t","user":{"id":"u","phone":"p","status":"a"},)"
       R"("software":{"id":"s","name":"Z"}}})",
       success(), prefix("解析响应失败: ")},
      {"success status, token null", 200,
       R"({"ok":true,"data":{"token":null,"user":{"id":"u","phone":"p","status":"a"},)"
       R"("software":{"id":"s","slug":"zennick","name":"Z"}}})",
       success(), prefix("解析响应失败: ")},
      // A member given twice anywhere in the body, even inside an ignored member.
      {"success status, user id twice", 200,
       R"({"ok":true,"data":{"token":"t","user":{"id":"u","id":"v","phone":"p","status":"a"},)"
       R"("software":{"id":"s","slug":"zennick","name":"Z"}}})",
       prefix("解析响应失败: "), prefix("解析响应失败: ")},
      // Successful status, "ok" false.
      {"ok false, message", 200, R"({"ok":false,"message":"手机号已停用"})", exact("手机号已停用"),
       exact("手机号已停用")},
      {"ok false, null message", 200, R"({"ok":false,"message":null})", exact("发送验证码失败"),
       exact("验证码登录失败")},
      {"ok false, no message", 201, R"({"ok":false})", exact("发送验证码失败"),
       exact("验证码登录失败")},
      // Successful status, "ok" true.
      {"ok true, no data", 200, R"({"ok":true})", success(), exact("响应缺少 data 字段")},
      {"ok true, null data", 200, R"({"ok":true,"message":"好","data":null})", success(),
       exact("响应缺少 data 字段")},
      {"ok true, code data", 200, R"({"ok":true,"data":{"delivery":"sms","code":null,"more":1}})",
       success(), prefix("解析响应失败: ")},
      {"ok true, sign-in data", 200, R"({"ok":true,"data":)" + kGoodData + "}", success(),
       success()},
  };
}

// Runs the table over one server. A scripted answer stays in force until the next answer(), so
// setting it once a row serves both calls. A mismatch inside check() does not end this test, so
// later rows still run, and the two traces name the row and the call.
TEST(AccountClient, EveryOutcomeOfBothCalls) {
  ScriptServer server;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    server.answer(Scripted{row.status, row.body});
    auto rc = auth::vostrel::request_code(server.base_url(), "13800138000");
    check("request_code", row.request_code, rc.ok(), rc ? "" : rc.error().text);
    auto vc = auth::vostrel::verify_code(server.base_url(), "13800138000", "123456");
    check("verify_code", row.verify_code, vc.ok(), vc ? "" : vc.error().text);
  }
}

TEST(AccountClient, SignInReturnsTokenAndServiceUserId) {
  ScriptServer server;
  server.answer(Scripted{200, R"({"ok":true,"message":null,"data":)" + kGoodData + "}"});
  auto vc = auth::vostrel::verify_code(server.base_url(), "13800138000", "123456");
  ASSERT_TRUE(vc) << vc.error().text;
  EXPECT_EQ(vc.value().token, "tok-1");
  EXPECT_EQ(vc.value().user_id, "u-42");
}

// Pins the request bytes: members in alphabetical order, the phone passed on exactly as typed,
// with its spaces kept and its quote escaped, and an empty phone sent rather than refused.
TEST(AccountClient, SendsSortedJsonWithOnlyTheContentTypeHeader) {
  ScriptServer server;
  server.answer(Scripted{200, R"({"ok":true})"});
  // Only this call can be asserted: {"ok":true} without "data" satisfies request_code, but
  // verify_code reports it as an error. The second result is dropped, since only what was sent
  // matters here.
  ASSERT_TRUE(auth::vostrel::request_code(server.base_url(), " 138 0013\"8000 "));
  (void)auth::vostrel::verify_code(server.base_url(), "", "12 34");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);

  EXPECT_EQ(seen[0].path, "/api/software-auth/request-code");
  EXPECT_EQ(seen[0].body, R"({"phone":" 138 0013\"8000 ","softwareSlug":"zennick"})");
  EXPECT_EQ(seen[1].path, "/api/software-auth/verify-code");
  EXPECT_EQ(seen[1].body, R"({"code":"12 34","phone":"","softwareSlug":"zennick"})");
  for (const auto& s : seen) {
    auto ct = s.headers.find("Content-Type");
    ASSERT_NE(ct, s.headers.end());
    EXPECT_EQ(ct->second, "application/json");
    for (const char* absent : {"Authorization", "Cookie", "User-Agent", "Expect"}) {
      EXPECT_EQ(s.headers.count(absent), 0u) << absent;
    }
  }
}

// Covers a port with no listener, a server that stalls and bytes that are not HTTP. The error text
// starts the same for all three; the Failure value separates the timeout from the other two.
TEST(AccountClient, NoResponseIsReportedAsUnreachable) {
  using auth::vostrel::request_code;
  using auth::vostrel::verify_code;
  const std::string closed = [] {
    RawServer gone("");  // bind a free port, then release it
    return gone.base_url();
  }();
  RawServer stalled("", /*stall=*/true);
  RawServer garbage("hello there\r\n\r\n");
  // The stalled server is called three times in this test and each call waits the timeout out:
  // about 0.9 s at 300 ms, against 30 s with the default of 10 s.
  const ClientOptions quick{300ms, ""};

  using auth::vostrel::Failure;
  const std::pair<std::string, Failure> servers[] = {{closed, Failure::Unreachable},
                                                     {stalled.base_url(), Failure::Timeout},
                                                     {garbage.base_url(), Failure::Unreachable}};
  for (const auto& [url, why] : servers) {
    SCOPED_TRACE(url);
    auto rc = request_code(url, "13800138000", quick);
    check("request_code", prefix("无法连接授权服务: "), rc.ok(), rc ? "" : rc.error().text);
    auto vc = verify_code(url, "13800138000", "1", quick);
    check("verify_code", prefix("无法连接授权服务: "), vc.ok(), vc ? "" : vc.error().text);
    // check() does not stop the test, so an unexpected success gets this far and must not reach
    // error().
    if (!rc) {
      EXPECT_EQ(rc.error().failure, why);
    }
    if (!vc) {
      EXPECT_EQ(vc.error().failure, why);
    }
  }
  auto timed_out = request_code(stalled.base_url(), "1", quick);
  ASSERT_FALSE(timed_out);
  EXPECT_NE(timed_out.error().text.find("timed out"), std::string::npos) << timed_out.error().text;
  // A service that answers with an error is no transport failure.
  RawServer failing("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  auto answered = request_code(failing.base_url(), "1", quick);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().failure, Failure::Answer);
  EXPECT_EQ(ClientOptions{}.timeout, 10s);
}

// A body cut short is dropped whole, not shown in part: the bytes abc must not appear after the
// dash, which is why the text is compared exactly.
TEST(AccountClient, UnreadableBodyCountsAsEmptyOnFailureStatus) {
  // The headers promise 100 bytes, the connection closes after 3.
  RawServer failing("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nabc");
  auto rc = auth::vostrel::request_code(failing.base_url(), "1");
  check("request_code", exact("服务器返回错误: 500 Internal Server Error - "), rc.ok(),
        rc ? "" : rc.error().text);
  auto vc = auth::vostrel::verify_code(failing.base_url(), "1", "2");
  check("verify_code", exact("验证码登录失败: "), vc.ok(), vc ? "" : vc.error().text);

  // The part that arrives, {"ok":true}, is 11 bytes long and a valid answer in itself. It must
  // still fail, because 100 bytes were promised; accepting it would turn a broken connection into
  // a success.
  RawServer succeeding("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok\":true}");
  auto rc2 = auth::vostrel::request_code(succeeding.base_url(), "1");
  check("request_code", prefix("解析响应失败: "), rc2.ok(), rc2 ? "" : rc2.error().text);
}

TEST(AccountClient, HostileBodiesGiveErrorTexts) {
  ScriptServer server;
  // Bytes that are not UTF-8 are shown as U+FFFD so the error text stays valid JSON text.
  server.answer(Scripted{500, std::string("a\xff\xc3(b", 5), "text/plain"});
  // Five bytes come in and each bad one becomes its own U+FFFD. 0xC3 would open a two-byte
  // character, but the `(` after it cannot continue one, so only 0xC3 is replaced and `(b`
  // survives.
  auto rc = auth::vostrel::request_code(server.base_url(), "1");
  check("request_code",
        exact("服务器返回错误: 500 Internal Server Error - a\xEF\xBF\xBD\xEF\xBF\xBD(b"), rc.ok(),
        rc ? "" : rc.error().text);

  // The JSON reader's message quotes the bytes it choked on: still valid UTF-8 text.
  for (const std::string& body : {std::string("\"\xff\xfe"), std::string("{\"ok\":tru\xc3")}) {
    server.answer(Scripted{200, body});
    auto bad = auth::vostrel::verify_code(server.base_url(), "1", "2");
    check("verify_code", prefix("解析响应失败: "), bad.ok(), bad ? "" : bad.error().text);
    ASSERT_FALSE(bad);
    // With its default settings dump() throws on a string that is not valid UTF-8, so it serves
    // here as the UTF-8 test.
    EXPECT_NO_THROW((void)nlohmann::json(bad.error().text).dump()) << body;
  }

  // Far larger than any answer of the service: not read into memory.
  server.answer(Scripted{200, std::string(3 << 20, ' ') + R"({"ok":true})"});
  // 3 << 20 is 3,145,728 spaces, and JSON allows leading white space, so the body is a valid
  // answer by its grammar. Only a size limit below that can make the call fail.
  auto big = auth::vostrel::request_code(server.base_url(), "1");
  check("request_code", prefix("解析响应失败: "), big.ok(), big ? "" : big.error().text);

  // Deep nesting is a parse error, not a stack overflow.
  server.answer(Scripted{200, std::string(100000, '[') + std::string(100000, ']')});
  // The brackets are balanced, so nothing but the depth of 100,000 is unusual, and an array would
  // be refused as an envelope anyway. What counts is that the call returns at all.
  auto deep = auth::vostrel::verify_code(server.base_url(), "1", "2");
  check("verify_code", prefix("解析响应失败: "), deep.ok(), deep ? "" : deep.error().text);
}

TEST(AccountClient, BaseUrlMustBeHttpsExceptOnLoopback) {
  struct Case {
    const char* url;
    bool accepted;
    bool loopback;
    const char* normalised;
  };
  const Case cases[] = {
      {"https://accounts.example.com", true, false, "https://accounts.example.com"},
      {"https://accounts.example.com/", true, false, "https://accounts.example.com"},
      {"HTTPS://accounts.example.com:8443/v1", true, false, "HTTPS://accounts.example.com:8443/v1"},
      {"http://127.0.0.1:18080", true, true, "http://127.0.0.1:18080"},
      {"http://127.8.9.10", true, true, "http://127.8.9.10"},
      {"http://localhost:1/", true, true, "http://localhost:1"},
      {"http://LocalHost", true, true, "http://LocalHost"},
      {"http://[::1]:18080", true, true, "http://[::1]:18080"},
      {"http://accounts.example.com", false, false, ""},
      {"http://10.0.0.1:18080", false, false, ""},
      {"http://128.0.0.1", false, false, ""},
      {"http://0.0.0.0:18080", false, false, ""},
      {"http://[::2]", false, false, ""},
      {"http://localhost.example.com", false, false, ""},
      {"http://127.0.0.1.example.com", false, false, ""},
      {"ftp://127.0.0.1", false, false, ""},
      {"file:///etc/passwd", false, false, ""},
      {"accounts.example.com", false, false, ""},
      {"https://", false, false, ""},
      {"https://example.com/?q=1", false, false, ""},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = auth::vostrel::check_base_url(c.url);
    ASSERT_EQ(r.ok(), c.accepted) << (r ? "" : r.error().text);
    if (r) {
      EXPECT_EQ(r.value().text, c.normalised);
      EXPECT_EQ(r.value().loopback, c.loopback);
    }
  }

  // The calls apply the same rule themselves, so a caller who skips check_base_url is refused too.
  // The two refusals read differently: a plain http address off this machine is told to use https,
  // one without a scheme is called invalid, and both texts end with the address as given.
  auto refused = auth::vostrel::request_code("http://accounts.example.com", "13800138000");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "授权服务地址必须使用 https://（http:// 仅限本机地址）: http://accounts.example.com");
  auto invalid = auth::vostrel::verify_code("accounts.example.com", "1", "2");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().text, "授权服务地址无效: accounts.example.com");
}

// The number, a space and the reason phrase: the form in which request_code quotes a status in the
// table above.
TEST(AccountClient, StatusTextHasTheStandardReasonPhrase) {
  EXPECT_EQ(auth::vostrel::status_text(404), "404 Not Found");
  EXPECT_EQ(auth::vostrel::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(auth::vostrel::status_text(429), "429 Too Many Requests");
  EXPECT_EQ(auth::vostrel::status_text(203), "203 Non-Authoritative Information");
}

}  // namespace
