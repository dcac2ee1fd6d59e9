/*
 * Turns the command line into Options, or into an Error at the first argument it cannot accept.
 * Rules that join two options are checked after the loop, so the order of arguments does not
 * matter.
 */
#include "shell/gtk/options.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

namespace shell::gtk {

Result<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") {
      o.automation = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg.starts_with("--account-url=")) {
      o.account_url = std::string(arg.substr(std::string_view("--account-url=").size()));
      if (o.account_url.empty()) return Error{"--account-url needs a URL"};
    } else if (arg.starts_with("--auto-lock-seconds=")) {
      auto digits = arg.substr(std::string_view("--auto-lock-seconds=").size());
      unsigned seconds = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
      // from_chars stops at the first character that is not a digit, so "90s" is caught by the end
      // test, and a number too large for unsigned by ec.
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          seconds == 0 || seconds > 86400) {
        return Error{"--auto-lock-seconds needs a number of seconds from 1 to 86400"};
      }
      o.auto_lock_seconds = seconds;
    } else if (arg == "--bench-first-paint") {
      o.bench_first_paint = true;
    } else {
      return Error{"unknown argument: " + std::string(arg)};
    }
  }
  if (!o.account_url.empty() && !o.automation) {
    return Error{"--account-url is only accepted with --automation"};
  }
  // 0 stands for "not given", which works because the loop refuses an explicit 0.
  if (o.auto_lock_seconds != 0 && !o.automation) {
    return Error{"--auto-lock-seconds is only accepted with --automation"};
  }
  return o;
}

}  // namespace shell::gtk
