#pragma once
// WebKitWebDriver support (--automation only): each session asks for a web view, which gets
// its own main window. No window exists before a session starts.
#include "shell/gtk/shell_state.hpp"

namespace shell::gtk {

void enable_automation(ShellState& shell);

}  // namespace shell::gtk
