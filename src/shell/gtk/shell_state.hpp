#pragma once
// What the window shell keeps while it runs: one per process, owned by run().
#include <webkit2/webkit2.h>

#include "shell/gtk/command_queue.hpp"
#include "shell/gtk/options.hpp"
#include "shell/gtk/sensitive_clipboard.hpp"

namespace shell::gtk {

struct ShellState {
  Options options;
  CommandQueue* commands = nullptr;
  SensitiveClipboard* clipboard = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;  // shared by every view
  int open_windows = 0;                // the main loop ends when the last one closes
};

}  // namespace shell::gtk
