/*
 * Lets a WebDriver session drive the application: once the shared context allows automation, a
 * starting session is given the application's name and version and a handler that opens a window
 * for each view it requests. The ShellState pointer passes through both signals as their data, so
 * the shell must outlive them.
 */
#include "shell/gtk/automation.hpp"

#include <cstdio>

#include "util/build_config.hpp"
#include "shell/gtk/app_window.hpp"

namespace shell::gtk {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<ShellState*>(data);
  // WebKit requires the view returned here to be marked as controlled by automation, hence true.
  WebKitWebView* view = create_app_view(*shell, true);
  open_app_window(*shell, view);
  return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that do not parse stay 0: "2.5" gives 2, 5, 0.
  std::sscanf(build_config::version, "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Zennick");
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void enable_automation(ShellState& shell) {
  webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
  g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(on_automation_started),
                   &shell);
}

}  // namespace shell::gtk
