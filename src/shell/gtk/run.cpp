#include "shell/gtk/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "app/startup.hpp"
#include "shell/gtk/app_window.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/auto_lock.hpp"
#include "shell/gtk/automation.hpp"
#include "shell/gtk/command_queue.hpp"
#include "shell/gtk/file_opener.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/options.hpp"
#include "shell/gtk/sensitive_clipboard.hpp"
#include "shell/gtk/shell_state.hpp"
#include "shell/platform/keyring_secret.hpp"
#include "shell/platform/xdg_paths.hpp"
#include "util/build_config.hpp"

namespace shell::gtk {
namespace {

int fatal(const app::StartupError& e) {
  std::cerr << app::fatal_startup_message(e) << "\n";
  return 1;
}

// Another copy holds the data folder: say so, in a dialog when there is a display, and leave.
int already_running(const app::StartupError& e) {
  std::cerr << app::fatal_startup_message(e) << "\n";
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", e.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Zennick");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return 1;
}

// The start-up hook, before GTK: a failure needs no display and no window ever appears.
Result<app::Context, app::StartupError> start_core(const Options& options) {
  auto data_dir = shell::app_data_dir(build_config::app_id);
  if (!data_dir) return app::StartupError{"resolving the data directory", data_dir.error().text};
  app::PlatformPaths paths;
  paths.data_dir = data_dir.value();
  paths.desktop_dir = shell::desktop_dir();
  paths.recogniser = shell::recogniser_path();
  paths.pictures.program = shell::picture_helper_path();
  paths.scans.program = shell::scan_helper_path();
  paths.account_base_url =
      options.account_url.empty() ? build_config::account_base_url : options.account_url;
  auto started = app::start_up(std::move(paths));
  if (started) {
    started.value().keyring = std::make_shared<shell::SecretServiceKeyring>(build_config::app_id);
  }
  return started;
}

// Web storage of the page lives beside the database; caches in the user's cache folder.
WebKitWebContext* make_web_context(const std::filesystem::path& data_dir) {
  std::string web_data = (data_dir / "webkit").string();
  std::string web_cache =
      (std::filesystem::path(g_get_user_cache_dir()) / build_config::app_id / "webkit").string();
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", web_data.c_str(), "base-cache-directory", web_cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The cache model stays the default: the document-viewer model measured ~15% slower to
  // first paint here and saved little memory.
  register_asset_scheme(context);
  return context;
}

WebKitSettings* make_settings() {
  return webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "enable-html5-database", FALSE,
      "enable-write-console-messages-to-stdout", FALSE, nullptr);
}

// WebKit serves a remote inspector for every page when one of these is set; through it any local
// process could run the page's bridge. Only an automation run (tests) keeps them, and says so.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER",
                                               "WEBKIT_INSPECTOR_HTTP_SERVER"};

void settle_remote_control(bool automation) {
  if (!automation) {
    for (const char* name : kInspectorVariables) g_unsetenv(name);
    return;
  }
  std::cerr << "zennick: --automation: the page can be driven remotely (WebDriver";
  for (const char* name : kInspectorVariables) {
    if (const char* value = g_getenv(name); value && *value) {
      std::cerr << ", remote inspector " << name << "=" << value;
    }
  }
  std::cerr << ")\n";
}

gboolean on_quit_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "zennick: " << options.error().text << "\n" << kUsage << "\n";
    return 2;
  }
  if (options.value().version) {
    std::cout << "zennick " << build_config::version << "\n";
    return 0;
  }
  // Before anything starts a thread or WebKit reads its environment.
  settle_remote_control(options.value().automation);
  // The program name becomes the window's class (X11 WM_CLASS, Wayland app id), which the
  // desktop entry's StartupWMClass and file name match.
  g_set_prgname(build_config::app_id);
  g_set_application_name("Zennick");

  auto started = start_core(options.value());
  if (!started && started.error().already_running) return already_running(started.error());
  if (!started) return fatal(started.error());
  std::filesystem::path data_dir = started.value().paths.data_dir;

  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fatal({"opening the display", std::string("cannot open display ") +
                                             (display && *display ? display : "(unset)")});
  }

  gtk_window_set_default_icon_name(build_config::app_id);

  ShellState shell;
  shell.options = options.value();
  // Exported files open with the desktop's handlers; the core only decides which files may.
  started.value().opener = desktop_file_opener();
  CommandQueue commands(std::move(started).value());
  shell.commands = &commands;
  GObjectPtr<WebKitWebContext> context(make_web_context(data_dir));
  shell.web_context = context.get();
  SensitiveClipboard clipboard;
  shell.clipboard = &clipboard;
  GObjectPtr<WebKitSettings> settings(make_settings());
  shell.settings = settings.get();
  // Goes before the command queue it sends `lock` through.
  AutoLock auto_lock(shell, shell.options.auto_lock_seconds);

  g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);

  if (shell.options.automation) {
    enable_automation(shell);
  } else {
    open_app_window(shell, create_app_view(shell, false));
  }
  gtk_main();

  // Windows still open (ended by a signal) go before the context and the core.
  for (GList* l = gtk_window_list_toplevels(); l; l = g_list_delete_link(l, l)) {
    gtk_widget_destroy(GTK_WIDGET(l->data));
  }
  return 0;
}

}  // namespace shell::gtk
