// The baseline of the start-up benchmark: the least a GTK 3 + WebKitGTK 4.1 window can be. A
// window of the application's size showing a static HTML string that reports, two animation
// frames after its load event, that it has painted; prints "first-paint <CLOCK_MONOTONIC µs>"
// like `zennick --bench-first-paint` and keeps running until it is terminated.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="UTF-8"><title>Bare</title></head>
<body><h1>Zennick</h1><p>证件管理</p>
<script>
addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
  () => webkit.messageHandlers.bench.postMessage('ready'))));
</script></body></html>)HTML";

void on_ready(WebKitUserContentManager*, JSCValue*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::printf("first-paint %lld\n", static_cast<long long>(g_get_monotonic_time()));
  std::fflush(stdout);
}

gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Same engine configuration as the application: the web-process sandbox is on.
  webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "bench");
  g_signal_connect(manager, "script-message-received::bench", G_CALLBACK(on_ready), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 680);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);

  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  gtk_main();
  return 0;
}
