#pragma once
// One-time sign-in codes of the stand-in account service, kept in memory per phone number.
// Thread-safe; the clock is a parameter so that expiry can be tested without waiting.
#include <chrono>
#include <deque>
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
  // Codes issued within any 24 hours: per phone number, and per client address (one address
  // cannot walk through numbers either).
  int max_codes_per_phone_per_day = 10;
  int max_codes_per_client_per_day = 30;
};

enum class Refusal { None, TooSoon, PhoneDailyLimit, ClientDailyLimit, NoRandom };

struct Issued {
  std::optional<std::string> code;  // none: refused, see `refusal`
  Refusal refusal = Refusal::None;
  std::chrono::seconds retry_in{0};  // > 0 when refused as too soon
};

enum class Check { Accepted, Wrong, TooManyWrong, Expired, NoCode };

class CodeBook {
 public:
  using CodeSource = std::function<std::optional<std::string>()>;
  explicit CodeBook(CodePolicy policy = {}, CodeSource source = nullptr);

  // `client`: the address the request came from.
  Issued issue(const std::string& phone, const std::string& client, Clock::time_point now);
  // A code is consumed by its first successful check.
  Check check(const std::string& phone, const std::string& code, Clock::time_point now);

 private:
  struct Entry {
    std::string code;
    Clock::time_point issued_at;
    int wrong = 0;
    bool live = true;
  };
  using History = std::unordered_map<std::string, std::deque<Clock::time_point>>;
  void forget_stale(Clock::time_point now);
  static void forget_before(History& history, Clock::time_point cutoff);

  CodePolicy policy_;
  CodeSource source_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  History issued_to_phone_;   // when each phone got its codes of the last 24 hours
  History issued_to_client_;  // the same per client address
};

}  // namespace account_service
