#include "shell/gtk/options.hpp"

#include <string_view>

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
    } else if (arg == "--bench-first-paint") {
      o.bench_first_paint = true;
    } else {
      return Error{"unknown argument: " + std::string(arg)};
    }
  }
  if (!o.account_url.empty() && !o.automation) {
    return Error{"--account-url is only accepted with --automation"};
  }
  return o;
}

}  // namespace shell::gtk
