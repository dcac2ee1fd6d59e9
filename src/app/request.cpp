#include "app/request.hpp"

#include <string>

#include "models/input_limits.hpp"
#include "util/strict_json.hpp"

namespace app {

std::string request_too_large_text() {
  return "the request is larger than " + std::to_string(input_limits::kRequestBytes) + " bytes";
}

Result<nlohmann::json> parse_request(std::string_view text) {
  if (text.size() > input_limits::kRequestBytes) return Error{request_too_large_text()};
  return util::parse_json_strict(text);
}

}  // namespace app
