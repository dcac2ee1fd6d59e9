#pragma once
#include <string>

#include "app/context.hpp"
#include "util/result.hpp"

namespace app {

struct StartupError {
  std::string step;  // which start-up step failed
  std::string text;  // that step's error text
  // Another process holds the data folder: nothing was opened or changed, and the text is the
  // whole message for the person ("Zennick 已在运行").
  bool already_running = false;
};

// The start-up hook: takes the data folder's lock (one running copy per folder; the context
// holds it for its whole life), then opens the database, creates the schema and adds missing
// columns, seeds the preset types, removes picture files no record names. The first failing
// step ends it; nothing is served afterwards.
Result<Context, StartupError> start_up(PlatformPaths paths);

// The message written to standard error when start-up fails: fatal, or that another copy runs.
std::string fatal_startup_message(const StartupError& e);

}  // namespace app
