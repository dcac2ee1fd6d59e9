#pragma once
#include <string>

#include "app/context.hpp"
#include "util/result.hpp"

namespace app {

struct StartupError {
  std::string step;  // which start-up step failed
  std::string text;  // that step's error text
};

// The start-up hook: opens the database, creates the schema and adds missing columns, seeds
// the preset types, removes picture files no record names. The first failing step ends it; nothing is served afterwards.
Result<Context, StartupError> start_up(PlatformPaths paths);

// The fatal message written to standard error when start-up fails.
std::string fatal_startup_message(const StartupError& e);

}  // namespace app
