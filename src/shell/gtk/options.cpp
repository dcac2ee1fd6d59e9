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
    } else if (arg == "--bench-first-paint") {
      o.bench_first_paint = true;
    } else {
      return Error{"unknown argument: " + std::string(arg)};
    }
  }
  return o;
}

}  // namespace shell::gtk
