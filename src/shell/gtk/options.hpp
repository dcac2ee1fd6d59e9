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
  // With --automation only: the account service to use instead of the build's one, so that
  // window tests can each run their own stand-in on a free port. The client's rules for base
  // URLs (https://, or http:// on a loopback host) still apply.
  std::string account_url;
  // With --automation only: auto-lock after this many seconds without input (when auto-lock
  // is on), so that window tests need not wait minutes. 0: the chosen minutes.
  unsigned auto_lock_seconds = 0;
};

Result<Options> parse_options(int argc, char** argv);

inline constexpr const char* kUsage =
    "usage: zennick [--automation [--account-url=URL] [--auto-lock-seconds=N]] [--version]";

}  // namespace shell::gtk
