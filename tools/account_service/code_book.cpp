/*
 * Hands out one-time codes and checks them, all under one mutex. Issuing first drops stale
 * records, then applies the resend interval, the phone's daily limit and the client's, and records
 * a code only once it is granted. Checking uses the same entry and marks it dead when it is used,
 * expired or guessed wrong too often.
 */
#include "code_book.hpp"

#include <openssl/crypto.h>

#include <algorithm>

#include "secure_random.hpp"

namespace account_service {

CodeBook::CodeBook(CodePolicy policy, CodeSource source)
    : policy_(policy), source_(source ? std::move(source) : CodeSource(six_digit_code)) {}

namespace {
constexpr std::chrono::hours kDay{24};
}

void CodeBook::forget_before(History& history, Clock::time_point cutoff) {
  // Trimming from the front relies on times standing in ascending order. Keys left without times
  // are erased, so the map does not keep every phone or address ever seen.
  for (auto it = history.begin(); it != history.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() <= cutoff) times.pop_front();
    it = times.empty() ? history.erase(it) : std::next(it);
  }
}

void CodeBook::forget_stale(Clock::time_point now) {
  // An entry serves both the expiry and the resend check, so it stays for the longer of the two:
  // 300 s with the defaults. After it is dropped, a late check answers NoCode instead of Expired.
  const auto keep = std::max(policy_.lifetime, policy_.resend_after);
  std::erase_if(entries_, [&](const auto& kv) { return now - kv.second.issued_at >= keep; });
  forget_before(issued_to_phone_, now - kDay);
  forget_before(issued_to_client_, now - kDay);
}

Issued CodeBook::issue(const std::string& phone, const std::string& client, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  forget_stale(now);
  if (auto it = entries_.find(phone); it != entries_.end()) {
    const auto since = now - it->second.issued_at;
    if (since < policy_.resend_after) {
      // Rounded up so that waiting this long is enough: 59.2 s after the last code, 0.8 s are left
      // and the answer is 1.
      auto left = std::chrono::ceil<std::chrono::seconds>(policy_.resend_after - since);
      return Issued{std::nullopt, Refusal::TooSoon, std::max(left, std::chrono::seconds{1})};
    }
  }
  auto count = [](const History& h, const std::string& key) {
    auto it = h.find(key);
    return it == h.end() ? size_t{0} : it->second.size();
  };
  if (count(issued_to_phone_, phone) >= static_cast<size_t>(policy_.max_codes_per_phone_per_day)) {
    return Issued{std::nullopt, Refusal::PhoneDailyLimit, {}};
  }
  if (count(issued_to_client_, client) >=
      static_cast<size_t>(policy_.max_codes_per_client_per_day)) {
    return Issued{std::nullopt, Refusal::ClientDailyLimit, {}};
  }
  auto code = source_();
  // Without a code nothing is recorded, so an earlier code stays usable and no limit is charged.
  if (!code) return Issued{std::nullopt, Refusal::NoRandom, {}};
  // Overwrites any earlier code of this phone and starts its wrong guesses at zero.
  entries_[phone] = Entry{*code, now, 0, true};
  issued_to_phone_[phone].push_back(now);
  issued_to_client_[client].push_back(now);
  return Issued{std::move(code), Refusal::None, std::chrono::seconds{0}};
}

Check CodeBook::check(const std::string& phone, const std::string& code, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(phone);
  if (it == entries_.end() || !it->second.live) return Check::NoCode;
  Entry& e = it->second;
  if (now - e.issued_at >= policy_.lifetime) {
    e.live = false;
    return Check::Expired;
  }
  // Constant-time comparison: the answer time says nothing about how many digits matched.
  const bool match =
      code.size() == e.code.size() && CRYPTO_memcmp(code.data(), e.code.data(), code.size()) == 0;
  if (match) {
    e.live = false;  // one use only; the entry stays to enforce the resend interval
    return Check::Accepted;
  }
  // With the default of 5, the fifth wrong guess already voids the code; the right code after that
  // gets NoCode.
  if (++e.wrong >= policy_.max_wrong_attempts) {
    e.live = false;
    return Check::TooManyWrong;
  }
  return Check::Wrong;
}

}  // namespace account_service
