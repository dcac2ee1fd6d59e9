/*
 * Answers the two steps of a phone login: asking for a code, then trading that code for a token.
 * Both steps first pass the body through read_fields and normalise_phone, so the code book and the
 * account store are keyed by the same 11 digits in either step. Each check that fails returns at
 * once with an envelope built by failure, and what comes after it can rely on it. Nothing is kept
 * here between calls; lasting state sits behind the references in Service.
 */
#include "service.hpp"

#include <openssl/crypto.h>

#include <initializer_list>
#include <optional>

#include "phone_number.hpp"
#include "secure_random.hpp"
#include "util/strict_json.hpp"

namespace account_service {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Answer fail(int status, std::string_view message) {
  return Answer{status, failure(message)};
}

Answer success(std::string_view message, ordered_json data) {
  // ordered_json keeps insertion order, so these assignments also fix the order of the keys in the
  // output.
  ordered_json body;
  body["ok"] = true;
  body["message"] = message.empty() ? ordered_json(nullptr) : ordered_json(message);
  body["data"] = std::move(data);
  return Answer{200, std::move(body)};
}

// The request's members, all required strings; or the 400 answer naming the first bad one.
struct Fields {
  json root;
  std::optional<Answer> error;
  // Call it only for names read_fields has checked: operator[] on a const json requires the key to
  // exist, and get throws if the value is not a string.
  std::string get(const char* name) const { return root[name].get<std::string>(); }
};

Fields read_fields(std::string_view body, std::initializer_list<const char*> names) {
  Fields f;
  auto parsed = util::parse_json_strict(body);
  if (!parsed) {
    f.error = fail(400, "请求格式错误: 请求体不是有效的 JSON");
    return f;
  }
  f.root = std::move(parsed).value();
  if (!f.root.is_object()) {
    f.error = fail(400, "请求格式错误: 请求体必须是 JSON 对象");
    return f;
  }
  // The order of names decides which field is reported: with both code and phone absent,
  // answer_verify_code names code.
  for (const char* name : names) {
    auto it = f.root.find(name);
    if (it == f.root.end() || !it->is_string()) {
      f.error = fail(400, std::string("请求格式错误: 缺少字符串字段 ") + name);
      return f;
    }
  }
  // This reads softwareSlug without another check, so each caller has to list it in names.
  if (f.get("softwareSlug") != kSoftwareSlug) f.error = fail(403, "未知的软件标识");
  return f;
}

constexpr std::string_view kBadPhone =
    "手机号格式不正确：请填写 11 位手机号，可带 +86、0086 或 86 前缀，空格和短横线可省略";

}  // namespace

ordered_json failure(std::string_view message) {
  ordered_json body;
  body["ok"] = false;
  body["message"] = message;
  body["data"] = nullptr;
  return body;
}

Answer answer_request_code(Service& service, std::string_view body, const std::string& client,
                           Clock::time_point now) {
  Fields f = read_fields(body, {"phone", "softwareSlug"});
  if (f.error) return *f.error;
  // One account per number however it is written; the delivery line stays one line.
  const auto normalised = normalise_phone(f.get("phone"));
  if (!normalised) return fail(400, kBadPhone);
  const std::string& phone = *normalised;

  Issued issued = service.codes.issue(phone, client, now);
  // Only None leaves this switch without returning, so the code is dereferenced below only when
  // one was issued.
  switch (issued.refusal) {
    case Refusal::None: break;
    case Refusal::TooSoon:
      return fail(
          429, "验证码发送过于频繁，请 " + std::to_string(issued.retry_in.count()) + " 秒后再试");
    case Refusal::PhoneDailyLimit:
      return fail(429, "该手机号今日获取验证码次数已达上限，请明天再试");
    case Refusal::ClientDailyLimit: return fail(429, "今日获取验证码次数过多，请明天再试");
    case Refusal::NoRandom: return fail(500, "服务暂时不可用，请稍后再试");
  }
  // Calling an empty std::function throws, so a service without a delivery channel skips this
  // step.
  if (service.deliver) service.deliver(phone, *issued.code);
  ordered_json data;
  data["delivery"] = "sms";
  data["code"] = service.dev ? ordered_json(*issued.code) : ordered_json(nullptr);
  // The wipe has to follow both delivery and the copy into data, as either would otherwise get
  // zero bytes.
  OPENSSL_cleanse(issued.code->data(), issued.code->size());
  return success("验证码已发送", std::move(data));
}

Answer answer_verify_code(Service& service, std::string_view body, Clock::time_point now) {
  Fields f = read_fields(body, {"code", "phone", "softwareSlug"});
  if (f.error) return *f.error;
  const auto normalised = normalise_phone(f.get("phone"));
  if (!normalised) return fail(400, kBadPhone);
  const std::string& phone = *normalised;
  // Only an accepted code gets past this switch, so a refused one causes no account lookup and no
  // new token.
  switch (service.codes.check(phone, f.get("code"), now)) {
    case Check::Accepted: break;
    case Check::Wrong: return fail(400, "验证码错误");
    case Check::TooManyWrong: return fail(400, "验证码错误次数过多，请重新获取验证码");
    case Check::Expired: return fail(400, "验证码已过期，请重新获取");
    case Check::NoCode: return fail(400, "验证码无效，请先获取验证码");
  }
  auto user_id = service.accounts.user_id_for(phone);
  if (!user_id) return fail(500, "服务内部错误: 无法读取账户");
  auto token = new_token();
  if (!token) return fail(500, "服务暂时不可用，请稍后再试");

  ordered_json data;
  data["token"] = *token;
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  data["user"] = {{"id", user_id.value()}, {"phone", phone}, {"status", "active"}};
  data["software"] = {{"id", "0b8f3c52-6d1e-4a7b-9c2f-5e8d7a1b3c40"},
                      {"slug", std::string(kSoftwareSlug)},
                      {"name", "Zennick"}};
  OPENSSL_cleanse(token->data(), token->size());
  return success("", std::move(data));
}

}  // namespace account_service
