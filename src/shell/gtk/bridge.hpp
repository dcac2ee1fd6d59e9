#pragma once
// The command bridge between the page and the core, and the page's window operations.
//
// Page → core: window.__zennick.invoke (invoke.js, the page's world) hands the JSON text of
// {cmd, args} to the relay (bridge.js), which alone sees the "zennick" message handler
// (registered with reply in an isolated world injected into the top frame only); the call joins
// the command queue and its reply settles the page's promise: the parsed JSON result, or a
// rejection carrying the core's error text. Subframes have no handler; only documents of the
// application's origin are answered.
#include <webkit2/webkit2.h>

#include "shell/gtk/shell_state.hpp"

namespace shell::gtk {

// Installs the injected scripts and message handlers on `manager`, which belongs to the view
// about to be created; call bind_bridge_view once the view exists.
void install_bridge(ShellState& shell, WebKitUserContentManager* manager);
void bind_bridge_view(WebKitUserContentManager* manager, WebKitWebView* view);

}  // namespace shell::gtk
