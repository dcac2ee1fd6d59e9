#pragma once
// One-time sign-in codes of the stand-in account service, kept in memory per phone number.
// Thread-safe; the clock is a parameter so that expiry can be tested without waiting.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace account_service {

using Clock = std::chrono::steady_clock;

struct CodePolicy {
  std::chrono::seconds lifetime{300};     // a code expires 5 minutes after it was issued
  std::chrono::seconds resend_after{60};  // no second code for the same phone before this
  int max_wrong_attempts = 5;             // the code is void after this many wrong guesses
};

struct Issued {
  std::optional<std::string> code;   // none: refused (too soon) or the random source failed
  std::chrono::seconds retry_in{0};  // > 0 when refused as too soon
};

enum class Check { Accepted, Wrong, TooManyWrong, Expired, NoCode };

class CodeBook {
 public:
  using CodeSource = std::function<std::optional<std::string>()>;
  explicit CodeBook(CodePolicy policy = {}, CodeSource source = nullptr);

  Issued issue(const std::string& phone, Clock::time_point now);
  // A code is consumed by its first successful check.
  Check check(const std::string& phone, const std::string& code, Clock::time_point now);

 private:
  struct Entry {
    std::string code;
    Clock::time_point issued_at;
    int wrong = 0;
    bool live = true;
  };
  void forget_stale(Clock::time_point now);

  CodePolicy policy_;
  CodeSource source_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace account_service
