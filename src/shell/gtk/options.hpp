#pragma once
// The window application's command line.
#include <string>

#include "util/result.hpp"

namespace shell::gtk {

struct Options {
  // Let WebKitWebDriver drive the application: no window at start; each automation session
  // asks for its web view.
  bool automation = false;
  // Start-up measurement: print "first-paint <CLOCK_MONOTONIC µs>" on stdout once the page has
  // painted (two animation frames after its load event). The process keeps running.
  bool bench_first_paint = false;
  // Print the version and exit.
  bool version = false;
};

Result<Options> parse_options(int argc, char** argv);

inline constexpr const char* kUsage = "usage: zennick [--automation] [--version]";

}  // namespace shell::gtk
