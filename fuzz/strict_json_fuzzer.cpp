// The strict JSON reader of every request line and account-service body, checked against
// nlohmann's own reader: whatever the strict reader accepts, the lenient one accepts with the
// same value; whatever only the lenient one accepts must have been refused for a repeated member
// or for nesting deeper than the strict reader's limit.
#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "util/strict_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = util::parse_json_bounded(text, util::JsonLimits{});

  nlohmann::json lenient;
  bool lenient_ok = true;
  try {
    lenient = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    lenient_ok = false;
  }

  if (strict) {
    FUZZ_CHECK(lenient_ok, text);
    FUZZ_CHECK(strict.value() == lenient, text);
    // Every accepted document can be written back out (strings are valid UTF-8).
    const std::string again = strict.value().dump();
    auto reread = util::parse_json_strict(again);
    FUZZ_CHECK(reread && reread.value() == strict.value(), again);
  } else {
    FUZZ_CHECK(!strict.error().text.empty());
    // The message is sent on inside JSON (zennickctl's reply, the page's rejection).
    FUZZ_CHECK(fuzz::is_valid_utf8(strict.error().text), strict.error().text);
    if (lenient_ok && strict.error().kind != util::JsonRefusal::Kind::TooDeep) {
      FUZZ_CHECK(strict.error().text.rfind("duplicate member", 0) == 0, strict.error().text);
    }
  }
  return 0;
}
