#include "shell/gtk/app_window.hpp"

#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/bridge.hpp"

namespace shell::gtk {
namespace {

constexpr int kWidth = 960, kHeight = 680;
constexpr int kMinWidth = 800, kMinHeight = 560;

// Only the application's own documents load. about:blank and about:srcdoc are asked for by
// subframes alone (the page has none): refused, like every subframe document (see the response
// decision), so markup slipped into the page can never host a document of its own.
bool navigation_allowed(const char* uri) {
  return is_app_uri(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (navigation_allowed(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // one window; links never open others
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Nothing is downloaded: a response the view cannot show is dropped; so is any document
      // meant for a subframe.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
          !webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

// Only text fields and selections get the (copy/paste) menu; no navigation entries.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  return !(webkit_hit_test_result_context_is_editable(hit) ||
           webkit_hit_test_result_context_is_selection(hit));
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_close(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

// A crashed page process leaves a blank window; load the page again, a few times at most
// (a page that crashes its process every time would otherwise spin).
gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer) {
  constexpr int kMaxReloads = 3;
  auto reloads = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), "zennick-reloads"));
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || reloads >= kMaxReloads) return FALSE;
  g_object_set_data(G_OBJECT(view), "zennick-reloads", GINT_TO_POINTER(reloads + 1));
  webkit_web_view_load_uri(view, kStartUri);
  return FALSE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* shell = static_cast<ShellState*>(data);
  if (--shell->open_windows > 0) return;
  // A copied number does not outlive the window it was copied from.
  if (shell->clipboard) shell->clipboard->clear_if_still_ours();
  gtk_main_quit();
}

}  // namespace

WebKitWebView* create_app_view(ShellState& shell, bool automation) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(shell, manager);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                            "user-content-manager", manager, "settings",
                                            shell.settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  bind_bridge_view(manager, view);
  g_object_unref(manager);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  return view;
}

GtkWidget* open_app_window(ShellState& shell, WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), "Zennick");
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  gtk_widget_set_size_request(GTK_WIDGET(view), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  ++shell.open_windows;
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &shell);

  webkit_web_view_load_uri(view, kStartUri);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return window;
}

}  // namespace shell::gtk
