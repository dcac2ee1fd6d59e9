#pragma once
// Client of the Vostrel account service: asks for an SMS code and trades phone + code for a
// sign-in token. Stateless: every call builds its own HTTP client and sends one request.
// Failures come back as one human-readable (Chinese) text; nothing is retried or logged.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace auth::vostrel {

inline constexpr std::string_view kSoftwareSlug = "zennick";
inline constexpr std::string_view kRequestCodePath = "/api/software-auth/request-code";
inline constexpr std::string_view kVerifyCodePath = "/api/software-auth/verify-code";
inline constexpr std::chrono::milliseconds kRequestTimeout{10'000};

// Transport knobs. The application always uses the defaults; tests shorten the time-out and
// trust their own certificate authority instead of the system's store.
struct ClientOptions {
  std::chrono::milliseconds timeout = kRequestTimeout;
  std::string ca_file;  // empty: the system trust store
};

// One blocking HTTP client (a libcurl easy handle), owned and released by this object.
class HttpClient {
 public:
  struct Handle;
  explicit HttpClient(std::unique_ptr<Handle> h);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();
  Handle& handle() { return *handle_; }

 private:
  std::unique_ptr<Handle> handle_;
};

// A client whose whole request (connect, TLS, send, receive) is bounded by `options.timeout`,
// verifying the peer's certificate and host name; or the HTTP library's own error text.
Result<HttpClient> build_client(const ClientOptions& options = {});

struct SignIn {
  std::string token;
  std::string user_id;
};

// Why a call failed, so the person can be told what to do about it: no network at all, the
// service not reachable (refused, closed, not speaking HTTP), no answer in time, a certificate
// that does not verify; otherwise the service answered with an error, or the request could not
// be made (a bad address, the HTTP library).
enum class Failure { Offline, Unreachable, Timeout, Certificate, Answer };

struct CallError {
  std::string text;
  Failure failure = Failure::Answer;
};

Status<CallError> request_code(std::string_view base_url, const std::string& phone,
                               const ClientOptions& options = {});
Result<SignIn, CallError> verify_code(std::string_view base_url, const std::string& phone,
                                      const std::string& code, const ClientOptions& options = {});

// "404 Not Found": the status number, a space and its standard reason phrase.
std::string status_text(long status);

}  // namespace auth::vostrel
