// The whole account-service client against a stand-in on a loopback port that answers with a
// status and body taken from the input: transport, status handling, envelope reading and the
// error texts together. Success is reported only for a 2xx status with "ok": true (and, for a
// sign-in, the token and user id exactly as sent); every error text is valid UTF-8 so the page
// can receive it; a failure status's text follows the client's table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "auth/envelope.hpp"
#include "auth/vostrel.hpp"
#include "fuzz_check.hpp"

namespace {

namespace av = auth::vostrel;

// A one-connection-at-a-time HTTP server whose next answer is set by the fuzz target.
class StandIn {
 public:
  StandIn() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      fuzz::fail("stand-in socket");
    }
    port_ = ntohs(addr.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  void answer_with(std::string response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    for (;;) {
      const int c = ::accept(listener_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      // Read the head, then as many body bytes as Content-Length announces.
      size_t need = std::string::npos;
      while (true) {
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
        const size_t head_end = request.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        if (need == std::string::npos) {
          const size_t cl = request.find("Content-Length: ");
          need = head_end + 4 + (cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16)));
        }
        if (request.size() >= need) break;
      }
      std::string response;
      {
        std::lock_guard lock(mutex_);
        response = response_;
      }
      size_t off = 0;
      while (off < response.size()) {
        const ssize_t n = ::send(c, response.data() + off, response.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string response_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StandIn stand_in;
  fuzz::Input in(data, size);
  const long status = 200 + in.u16() % 400;  // 1xx would be an interim answer
  const bool sign_in = in.byte() & 1;
  const std::string sent(in.rest());
  stand_in.answer_with("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                       std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n" + sent);
  // Answers to 204 and 304 have no body, whatever the head announces.
  const std::string body = status == 204 || status == 304 ? std::string() : sent;

  av::ClientOptions options;
  options.timeout = std::chrono::milliseconds(5000);
  const bool success_status = status <= 299;

  if (!sign_in) {
    auto r = av::request_code(stand_in.url(), "13800000000", options);
    auto env = av::parse_envelope(
        body, success_status ? av::DataRecord::RequestCode : av::DataRecord::None);
    if (r) {
      FUZZ_CHECK(success_status && env && env.value().ok, body);
      return 0;
    }
    const std::string& e = r.error().text;
    FUZZ_CHECK(fuzz::is_valid_utf8(e), e);
    FUZZ_CHECK(e.rfind("无法连接授权服务: ", 0) != 0, e);  // the stand-in always answers
    if (!success_status && !env) {
      const std::string head = "服务器返回错误: " + av::status_text(status) + " - ";
      FUZZ_CHECK(e.rfind(head, 0) == 0, e);
      if (fuzz::is_valid_utf8(body)) FUZZ_CHECK(e == head + body, e);
    } else if (!success_status) {
      FUZZ_CHECK(e == env.value().message.value_or("服务器错误: " + av::status_text(status)), e);
    }
    return 0;
  }

  auto r = av::verify_code(stand_in.url(), "13800000000", "123456", options);
  auto env =
      av::parse_envelope(body, success_status ? av::DataRecord::VerifyCode : av::DataRecord::None);
  if (r) {
    FUZZ_CHECK(success_status && env && env.value().ok && env.value().data, body);
    const nlohmann::json& d = *env.value().data;
    FUZZ_CHECK(r.value().token == d.at("token").get<std::string>(), body);
    FUZZ_CHECK(r.value().user_id == d.at("user").at("id").get<std::string>(), body);
    return 0;
  }
  const std::string& e = r.error().text;
  FUZZ_CHECK(fuzz::is_valid_utf8(e), e);
  FUZZ_CHECK(e.rfind("无法连接授权服务: ", 0) != 0, e);
  if (!success_status && !env) {
    FUZZ_CHECK(e.rfind("验证码登录失败: ", 0) == 0, e);
    if (fuzz::is_valid_utf8(body)) FUZZ_CHECK(e == "验证码登录失败: " + body, e);
  } else if (!success_status) {
    FUZZ_CHECK(e == env.value().message.value_or("验证码登录失败"), e);
  }
  return 0;
}
