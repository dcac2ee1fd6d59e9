#include "app/rejection.hpp"

#include <nlohmann/json.hpp>

namespace app {

std::string rejection_text(std::string_view kind, std::string_view message) {
  nlohmann::json envelope = {{"kind", nullptr}, {"message", std::string(message)}};
  if (!kind.empty()) envelope["kind"] = std::string(kind);
  // Invalid UTF-8 in a message (a recogniser's stderr) becomes U+FFFD rather than failing.
  return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace app
