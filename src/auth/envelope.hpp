#pragma once
// Strict reading of the account service's response envelope {"ok", "message", "data"} and of
// the record carried in "data". A member given twice, a missing required member or a member
// of the wrong JSON type makes the body unparseable; members not listed are ignored.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace auth::vostrel {

// What "data" must hold for the body to parse.
enum class DataRecord {
  None,         // absent or null only (bodies of failure statuses)
  RequestCode,  // {"delivery": string|null, "code": string|null}, both optional
  VerifyCode,   // {"token", "user": {"id","phone","status"}, "software": {"id","slug","name"}}
};

struct Envelope {
  bool ok = false;
  std::optional<std::string> message;  // absent and null both read as none
  std::optional<nlohmann::json> data;  // absent and null both read as none; validated
};

// The error text describes the first violation, e.g. `missing member "data.user.status"`.
Result<Envelope> parse_envelope(std::string_view body, DataRecord record);

}  // namespace auth::vostrel
