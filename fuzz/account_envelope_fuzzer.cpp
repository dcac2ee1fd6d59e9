// The account service's response body, any bytes, read as the envelope of each call: a parsed
// envelope always satisfies what the client then relies on (a sign-in's token and user id are
// strings; a failure status's envelope has no data), and status texts exist for every status.
#include <nlohmann/json.hpp>

#include "auth/envelope.hpp"
#include "auth/vostrel.hpp"
#include "fuzz_check.hpp"

using auth::vostrel::DataRecord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const long status = static_cast<long>(in.u16()) - 1000;
  const std::string text = auth::vostrel::status_text(status);
  FUZZ_CHECK(text.rfind(std::to_string(status), 0) == 0, text);

  const std::string_view body = in.rest();
  for (DataRecord record : {DataRecord::None, DataRecord::RequestCode, DataRecord::VerifyCode}) {
    auto env = auth::vostrel::parse_envelope(body, record);
    if (!env) {
      FUZZ_CHECK(!env.error().text.empty());
      continue;
    }
    const auto& e = env.value();
    if (record == DataRecord::None) FUZZ_CHECK(!e.data.has_value(), body);
    if (!e.data) continue;
    const nlohmann::json& d = *e.data;
    FUZZ_CHECK(d.is_object(), body);
    if (record == DataRecord::VerifyCode) {
      FUZZ_CHECK(d.contains("token") && d.at("token").is_string(), body);
      FUZZ_CHECK(
          d.contains("user") && d.at("user").contains("id") && d.at("user").at("id").is_string(),
          body);
      FUZZ_CHECK(d.contains("software") && d.at("software").is_object(), body);
    } else {
      for (const char* k : {"delivery", "code"}) {
        FUZZ_CHECK(!d.contains(k) || d.at(k).is_null() || d.at(k).is_string(), body);
      }
    }
  }
  return 0;
}
