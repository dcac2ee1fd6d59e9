/*
 * Makes the two calls to the account service, one asking for a code and one trading it for a
 * token. Each goes through send, which checks the address, builds a client, encodes the body and
 * has post_json run the transfer while callbacks fill an Exchange. Without a response, a CallError
 * carries the cause; with one, an answer function reads the status and envelope, and its errors
 * become Failure::Answer.
 */
#include "auth/vostrel.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "auth/base_url.hpp"
#include "auth/envelope.hpp"
#include "util/utf8.hpp"

namespace auth::vostrel {

// Owns the easy handle and its header list; a copy would free both twice. libcurl does not copy
// the list, so it must last as long as the handle may send.
struct HttpClient::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    curl_slist_free_all(headers);
    if (curl) curl_easy_cleanup(curl);
  }
};

// These members are defined here because unique_ptr needs the full type of Handle to delete it. A
// moved-from client has no Handle, so handle() must not be called on it.
HttpClient::HttpClient(std::unique_ptr<Handle> h) : handle_(std::move(h)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

// A body larger than this is not read: no answer of the service comes near it.
constexpr size_t kMaxBodyBytes = size_t{1} << 20;

Status<> global_init() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
  return Unit{};
}

template <class V>
Status<> set(CURL* curl, CURLoption opt, V value) {
  // curl_easy_setopt is variadic and converts nothing, so value must already have the type the
  // option expects; that is why callers write 1L and cast to curl_off_t.
  CURLcode rc = curl_easy_setopt(curl, opt, value);
  if (rc != CURLE_OK) return Error{curl_easy_strerror(rc)};
  return Unit{};
}

// State of one transfer, filled in by libcurl's callbacks.
struct Exchange {
  CURL* curl = nullptr;
  std::string body;
  bool body_too_large = false;
  bool headers_done = false;  // the final (non-1xx) response's header block has been read
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  // Tested before appending, so body never grows past 1,048,576 bytes: exactly that many pass, one
  // more stops the transfer.
  if (ex->body.size() + len > kMaxBodyBytes) {
    ex->body_too_large = true;
    return 0;  // aborts the transfer
  }
  ex->body.append(data, len);
  return len;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t len = size * count;
  const std::string_view line(data, len);
  // A blank line ends a header block. An interim 100 has one too, but its status is under 200, so
  // the flag stays unset.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) ex->headers_done = true;
  }
  return len;
}

struct Response {
  long status = 0;
  std::string body;                       // empty when the body could not be read
  std::optional<std::string> body_error;  // why it could not be read
};

// Why no response arrived, from libcurl's code and the system's error of the connection.
Failure failure_of(CURLcode rc, long os_error) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Failure::Offline;
    case CURLE_COULDNT_CONNECT:
      // A refused connection shows there is a network, so it is Unreachable; only an errno saying
      // the network itself is down or unreachable counts as Offline.
      return os_error == ENETUNREACH || os_error == ENETDOWN ? Failure::Offline
                                                             : Failure::Unreachable;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Timeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return Failure::Certificate;
    default: return Failure::Unreachable;
  }
}

CallError as_call_error(const Error& e) {
  return CallError{e.text, Failure::Answer};
}

// Sends one POST; an error means no response arrived (its text is the client's description).
Result<Response, CallError> post_json(HttpClient& client, const std::string& url,
                                      const std::string& body, bool loopback) {
  CURL* curl = client.handle().curl;
  Exchange ex;
  ex.curl = curl;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // libcurl keeps only a pointer to the POST body, so body must outlive the transfer.
  for (auto s :
       {set(curl, CURLOPT_URL, url.c_str()),
        set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())),
        set(curl, CURLOPT_POSTFIELDS, body.c_str()), set(curl, CURLOPT_WRITEFUNCTION, &on_body),
        set(curl, CURLOPT_WRITEDATA, &ex), set(curl, CURLOPT_HEADERFUNCTION, &on_header),
        set(curl, CURLOPT_HEADERDATA, &ex), set(curl, CURLOPT_ERRORBUFFER, errbuf),
        // A stand-in on this machine is reached directly, never through a proxy.
        set(curl, CURLOPT_NOPROXY, loopback ? "*" : nullptr)}) {
    if (!s) return as_call_error(s.error());
  }
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc == CURLE_OK) return Response{status, std::move(ex.body), std::nullopt};

  // A body over the limit fails with libcurl's generic write error, so the real reason is named
  // first; errbuf, when filled, says more than the code's standard text.
  std::string why = ex.body_too_large
                        ? "response body exceeds " + std::to_string(kMaxBodyBytes) + " bytes"
                    : errbuf[0] != '\0' ? std::string(errbuf)
                                        : std::string(curl_easy_strerror(rc));
  // Once the headers are in, the service has answered, so the status is kept and only the body is
  // given up. A 200 cut off by the time-out becomes Response{200, "", why}, not a CallError.
  if (ex.headers_done) return Response{status, std::string(), std::move(why)};
  long os_error = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_error);
  return CallError{std::move(why),
                   ex.body_too_large ? Failure::Unreachable : failure_of(rc, os_error)};
}

// The JSON body; nlohmann's object keeps members in ascending key order.
Result<std::string> request_body(const nlohmann::json& members) {
  // dump throws on text that is not valid UTF-8; that becomes an error value like the other
  // failures in send.
  try {
    return members.dump();
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("无法编码请求: ") + e.what()};
  }
}

// Everything a call does up to the arrival of a response. The error text is final.
Result<Response, CallError> send(std::string_view base_url, std::string_view path,
                                 const nlohmann::json& members, const ClientOptions& options) {
  auto base = check_base_url(base_url);
  if (!base) return as_call_error(base.error());
  auto client = build_client(options);
  if (!client) return as_call_error(client.error());
  auto body = request_body(members);
  if (!body) return as_call_error(body.error());
  auto response = post_json(client.value(), base.value().text + std::string(path), body.value(),
                            base.value().loopback);
  // Only a failed transfer gets this prefix; its cause is passed on unchanged for the caller to
  // act on.
  if (!response) {
    return CallError{"无法连接授权服务: " + util::to_valid_utf8(response.error().text),
                     response.error().failure};
  }
  return response;
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

}  // namespace

Result<HttpClient> build_client(const ClientOptions& options) {
  if (auto s = global_init(); !s) return s.error();
  auto handle = std::make_unique<HttpClient::Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return Error{"curl_easy_init failed"};
  CURL* curl = handle->curl;
  curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
  // libcurl would add "Expect: 100-continue" to larger bodies; an empty value suppresses it.
  curl_slist* full = list ? curl_slist_append(list, "Expect:") : nullptr;
  // A failed append returns null and leaves the earlier list alone, so list still has to be freed;
  // freeing a null list does nothing.
  if (!full) {
    curl_slist_free_all(list);
    return Error{"out of memory"};
  }
  handle->headers = full;
  // Redirects stay off so that the phone number and code go only to the address check_base_url
  // accepted; a 302 comes back as a failure status. NOSIGNAL keeps libcurl from using signals,
  // which would affect the whole process.
  for (auto s :
       {set(curl, CURLOPT_NOSIGNAL, 1L),
        set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())),
        set(curl, CURLOPT_PROTOCOLS_STR, "http,https"), set(curl, CURLOPT_FOLLOWLOCATION, 0L),
        set(curl, CURLOPT_SSL_VERIFYPEER, 1L), set(curl, CURLOPT_SSL_VERIFYHOST, 2L),
        set(curl, CURLOPT_POST, 1L), set(curl, CURLOPT_HTTPHEADER, handle->headers)}) {
    if (!s) return s.error();
  }
  if (!options.ca_file.empty()) {
    if (auto s = set(curl, CURLOPT_CAINFO, options.ca_file.c_str()); !s) return s.error();
  }
  return HttpClient(std::move(handle));
}

namespace {

// What the service answered to a code request.
Status<> code_request_answer(const Response& r) {
  // Falls back in three steps: the service's own message, else the status, else the raw body. A
  // 404 with {"ok": false} gives "服务器错误: 404 Not Found"; a 502 with an HTML page shows that page.
  // Non-null data also makes the envelope unreadable here.
  if (!success(r.status)) {
    auto env = parse_envelope(r.body, DataRecord::None);
    if (env && env.value().message) return Error{*env.value().message};
    if (env) return Error{"服务器错误: " + status_text(r.status)};
    return Error{"服务器返回错误: " + status_text(r.status) + " - " + util::to_valid_utf8(r.body)};
  }
  // Tested before parsing, because body is empty in this case and the parser's complaint would
  // hide the real cause.
  if (r.body_error) return Error{"解析响应失败: " + util::to_valid_utf8(*r.body_error)};
  auto env = parse_envelope(r.body, DataRecord::RequestCode);
  if (!env) return Error{"解析响应失败: " + util::to_valid_utf8(env.error().text)};
  if (!env.value().ok) return Error{env.value().message.value_or("发送验证码失败")};
  return Unit{};
}

// What the service answered to a sign-in.
Result<SignIn> sign_in_answer(const Response& r) {
  // Same order as for a code request, but the status number is left out of the text.
  if (!success(r.status)) {
    auto env = parse_envelope(r.body, DataRecord::None);
    if (env && env.value().message) return Error{*env.value().message};
    if (env) return Error{"验证码登录失败"};
    return Error{"验证码登录失败: " + util::to_valid_utf8(r.body)};
  }
  if (r.body_error) return Error{"解析响应失败: " + util::to_valid_utf8(*r.body_error)};
  auto env = parse_envelope(r.body, DataRecord::VerifyCode);
  if (!env) return Error{"解析响应失败: " + util::to_valid_utf8(env.error().text)};
  if (!env.value().ok) return Error{env.value().message.value_or("验证码登录失败")};
  // The envelope accepts a body without data, but a sign-in has no token without it.
  if (!env.value().data) return Error{"响应缺少 data 字段"};
  const nlohmann::json& data = *env.value().data;
  // Neither get can meet a wrong type: parse_envelope has checked that token and user.id are
  // strings.
  return SignIn{data["token"].get<std::string>(), data["user"]["id"].get<std::string>()};
}

}  // namespace

Status<CallError> request_code(std::string_view base_url, const std::string& phone,
                               const ClientOptions& options) {
  auto sent = send(base_url, kRequestCodePath,
                   {{"phone", phone}, {"softwareSlug", std::string(kSoftwareSlug)}}, options);
  if (!sent) return sent.error();
  auto answered = code_request_answer(sent.value());
  if (!answered) return as_call_error(answered.error());
  return Unit{};
}

Result<SignIn, CallError> verify_code(std::string_view base_url, const std::string& phone,
                                      const std::string& code, const ClientOptions& options) {
  auto sent = send(base_url, kVerifyCodePath,
                   {{"code", code}, {"phone", phone}, {"softwareSlug", std::string(kSoftwareSlug)}},
                   options);
  if (!sent) return sent.error();
  auto answered = sign_in_answer(sent.value());
  if (!answered) return as_call_error(answered.error());
  return std::move(answered).value();
}

}  // namespace auth::vostrel
