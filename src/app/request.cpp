/*
 * Reads request text into JSON under fixed limits and picks a size limit by command name:
 * parse_request is given no command, so it can apply only the picture limit, and
 * over_request_bound applies the command's own.
 */
#include "app/request.hpp"

#include <string>

#include "models/input_limits.hpp"
#include "util/strict_json.hpp"

namespace app {

std::string request_too_large_text(std::size_t bound) {
  return "the request is larger than " + std::to_string(bound) + " bytes";
}

Result<nlohmann::json> parse_request(std::string_view text) {
  if (text.size() > input_limits::kPictureRequestBytes) {
    return Error{request_too_large_text(input_limits::kPictureRequestBytes)};
  }
  auto parsed = util::parse_json_bounded(text, {64, input_limits::kRequestValues});
  if (!parsed) return Error{std::move(parsed).error().text};
  return std::move(parsed).value();
}

bool carries_picture(std::string_view command) {
  // A command that is not listed here gets the smaller bound, so a new one that takes a picture
  // must be added.
  return command == "add_cert_image" || command == "ocr_recognize" || command == "set_resume_photo";
}

std::size_t request_bound(std::string_view command) {
  return carries_picture(command) ? input_limits::kPictureRequestBytes
                                  : input_limits::kRequestBytes;
}

std::optional<std::string> over_request_bound(std::string_view command, std::size_t size) {
  const std::size_t bound = request_bound(command);
  // A request of exactly the bound passes.
  if (size <= bound) return std::nullopt;
  return request_too_large_text(bound);
}

}  // namespace app
