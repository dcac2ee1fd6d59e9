#pragma once
// The two endpoints of the stand-in account service as plain functions: request body in,
// status and envelope {"ok", "message", "data"} out. No HTTP here, so they test directly.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "account_store.hpp"
#include "code_book.hpp"

namespace account_service {

inline constexpr std::string_view kSoftwareSlug = "zennick";

struct Answer {
  int status;
  nlohmann::ordered_json body;
};

struct Service {
  CodeBook& codes;
  AccountStore& accounts;
  bool dev = false;  // return the code in the response as well ("data"."code")
  // The delivery channel of a code (the real service would send an SMS).
  std::function<void(const std::string& phone, const std::string& code)> deliver;
};

// `client`: the address the request came from (codes per address are capped).
Answer answer_request_code(Service& service, std::string_view body, const std::string& client,
                           Clock::time_point now);
Answer answer_verify_code(Service& service, std::string_view body, Clock::time_point now);
// The envelope of a failure: {"ok": false, "message": message, "data": null}.
nlohmann::ordered_json failure(std::string_view message);

}  // namespace account_service
