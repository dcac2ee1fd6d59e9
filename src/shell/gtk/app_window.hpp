#pragma once
// The application's web view (page policy, bridge) and its window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/gtk/shell_state.hpp"

namespace shell::gtk {

// A web view on the shared context with the bridge installed and navigation confined to the
// application's origin. `automation`: the view is driven by WebKitWebDriver.
WebKitWebView* create_app_view(ShellState& shell, bool automation);

// Puts `view` into a new main window (title, sizes as the window table has them), loads the
// page and shows it. The view's "close" destroys the window; the last window ends the loop.
GtkWidget* open_app_window(ShellState& shell, WebKitWebView* view);

}  // namespace shell::gtk
