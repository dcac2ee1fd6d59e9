#pragma once
// Temporary answer of commands whose bodies have not landed yet.
#include <string_view>

#include "models/app_error.hpp"

namespace commands {
inline AppError not_yet_available(std::string_view command) {
  return AppError::not_found("命令尚未实现: " + std::string(command));
}
}  // namespace commands
