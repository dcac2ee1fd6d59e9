/*
 * Connects script messages from the page to the command queue and to the few operations the shell
 * carries out by itself. install_bridge attaches one Binding to the content manager and connects
 * the message handlers to it; bind_bridge_view fills in the view later, and until then calls are
 * rejected and window operations ignored. An invoke message is checked, parsed and wiped, then
 * wrapped in a shared PendingCall, which the chosen route answers at once or from a later
 * callback. Button presses are recorded in the same Binding, so that a following "drag" message
 * can start a window move from them.
 */
#include "shell/gtk/bridge.hpp"

#include <gtk/gtk.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "app/args.hpp"
#include "app/rejection.hpp"
#include "app/request.hpp"
#include "shell/gtk/asset_scheme.hpp"
#include "shell/gtk/auto_lock.hpp"
#include "shell/gtk/clipboard_image.hpp"
#include "shell/gtk/file_chooser.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/sensitive_clipboard.hpp"
#include "shell/platform/xdg_paths.hpp"

namespace shell::gtk {
namespace {

// install_bridge stores the Binding under this key and bind_bridge_view looks it up again.
constexpr const char* kBindingKey = "zennick-bridge-binding";
// The isolated script world holding the message handlers: it exists in the top frame only (its
// scripts are injected there alone), so no subframe, whatever its origin, reaches the core.
constexpr const char* kBridgeWorld = "zennick-bridge";
constexpr const char* kForeignOrigin =
    "bridge: calls are accepted only from the application's own page";

// One per view (owned by its content manager, which the view keeps alive).
struct Binding {
  ShellState* shell = nullptr;
  // GObject sets this to null when the view goes away, so handlers must test it before use.
  WebKitWebView* view = nullptr;  // weak
  // The last primary press on the view: where and when a window move starts.
  struct {
    // 0 means that no press is available to start a drag from.
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;

  // Takes back the registration made in bind_bridge_view while the view still exists; otherwise
  // GObject would later write null into this freed Binding. If the view went first, the pointer is
  // already null.
  ~Binding() {
    if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
  }
};

// Tested for each message, because the view may have navigated since the handlers were connected.
// A view that is unset or gone counts as foreign.
bool from_app_page(const Binding& b) {
  return b.view && is_app_uri(webkit_web_view_get_uri(b.view));
}

// A call waiting for its reply: keeps the reply channel and the message (whose JavaScript
// context builds the answer) alive; released on the main thread.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCValue* message;
  // Takes its own references, because on_invoke returns before most answers are ready.
  PendingCall(WebKitScriptMessageReply* r, JSCValue* m)
      : reply(webkit_script_message_reply_ref(r)), message(JSC_VALUE(g_object_ref(m))) {}
  ~PendingCall() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(message);
  }
  // A copy would drop the same two references twice, so callbacks share one object through
  // shared_ptr.
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // Must run on the main thread and once per call. Error text that is already a JSON string is
  // taken out with get, since dump would add quotes around it; other values are dumped. Invalid
  // UTF-8 in a result is replaced instead of making dump throw.
  void answer(const app::Reply& r) const {
    if (!r.ok) {
      std::string text = r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
      webkit_script_message_reply_return_error_message(reply,
                                                       app::rejection_text(r.kind, text).c_str());
      return;
    }
    // The result travels as JSON text and the page parses it: no string escaping.
    std::string json = r.value.dump(-1, ' ', false, ojson::error_handler_t::replace);
    GObjectPtr<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), json.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

// Returns TRUE on each path, which tells WebKit the reply is taken care of: either it was given
// here or a PendingCall holds it for later. The checks run from the origin to the shape of the
// arguments, so no command starts before all of them pass.
gboolean on_invoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                   gpointer data) {
  auto* b = static_cast<Binding*>(data);
  auto reject = [&](const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, app::rejection_text("", text).c_str());
    return TRUE;
  };
  if (!from_app_page(*b)) return reject(kForeignOrigin);

  // The relay in the bridge's world posts the JSON text of {cmd, args}.
  if (!jsc_value_is_string(message)) return reject("bridge: invalid call: the message is not text");
  GCharPtr text(jsc_value_to_string(message));
  if (!text) return reject("bridge: invalid call: the message is not text");
  // Measured before the wipe, after which strlen would find 0; the size check below still needs
  // it.
  const size_t text_length = std::strlen(text.get());
  auto parsed = app::parse_request(text.get());
  // The call's text may carry a password: wiped before the glib string goes back to the heap.
  OPENSSL_cleanse(text.get(), text_length);
  if (!parsed) return reject("bridge: invalid call: " + parsed.error().text);
  nlohmann::json& call = parsed.value();
  // The order matters: indexing a JSON array or number by key throws, and indexing an object by a
  // missing key would insert a null.
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return reject("bridge: invalid call: expected {cmd, args}");
  }
  // The bound may depend on the command, so it can only be checked once the name is parsed. The
  // length is that of the whole message text in bytes, not of the arguments alone.
  if (auto over = app::over_request_bound(call["cmd"].get<std::string>(), text_length)) {
    return reject("bridge: invalid call: " + *over);
  }
  // Missing and null arguments both become an empty object, so {"cmd":"x"} and
  // {"cmd":"x","args":null} are the same call, while "args":[1] is rejected.
  nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json();
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) return reject("bridge: invalid call: the arguments must be an object");

  // Shared because std::function needs a copyable callable; the reply and message are released
  // with the last callback that holds this.
  auto pending = std::make_shared<PendingCall>(reply, message);
  if (call["cmd"] == kChooseBackupFileCommand) {
    // For a view outside a window this returns its topmost widget and not null, hence the type
    // test; the dialog then has no parent.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(b->view));
    choose_backup_file(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, shell::desktop_dir(),
                       [pending](std::optional<std::string> path) {
                         // Cancelling is a successful call with a null result, not a rejection.
                         pending->answer({true, path ? ojson(*path) : ojson(nullptr)});
                       });
    return TRUE;
  }
  if (call["cmd"] == kReadClipboardImageCommand) {
    // Answered here: the clipboard belongs to the desktop session, which the core never sees.
    read_clipboard_image([pending](ClipboardImage image) {
      // Three outcomes: a failure rejects the call with the kind "image", an empty optional
      // resolves to null, and bytes become an array of numbers such as [137,80,78,71].
      if (!image) {
        pending->answer({false, ojson(image.error().text), "image"});
      } else if (!image.value()) {
        pending->answer({true, ojson(nullptr)});
      } else {
        pending->answer({true, ojson(std::move(*image.value()))});
      }
    });
    return TRUE;
  }
  if (call["cmd"] == kCopySensitiveTextCommand) {
    // Answered here: the clipboard belongs to the desktop session, which the core never sees.
    app::ArgReader reader(kCopySensitiveTextCommand, args);
    util::SecretText value = reader.get(app::secret("text"));
    // A bad argument is only known here, so the value must not be used earlier. reject and pending
    // use the same reply; each path may call just one of them.
    if (reader.failed()) return reject(reader.error());
    auto copied = b->shell->clipboard->copy(std::move(value));
    if (!copied) return reject(copied.error().text);
    pending->answer({true, ojson(nullptr)});
    return TRUE;
  }
  if (call["cmd"] == kLockCommand) {
    // Locked from the page ("锁定", Ctrl+L): what the shell holds goes as after an auto-lock.
    ShellState* shell = b->shell;
    // The shell's own clean-up comes before the answer, so it is done by the time the page hears
    // of the lock. A failed lock leaves the shell's state alone.
    shell->commands->submit(kLockCommand, std::move(args), [pending, shell](app::Reply r) {
      if (r.ok) after_vault_locked(*shell);
      pending->answer(r);
    });
    return TRUE;
  }
  // Names unknown to the core also go this way and come back as a not-found rejection.
  b->shell->commands->submit(call["cmd"].get<std::string>(), std::move(args),
                             [pending](app::Reply r) { pending->answer(r); });
  return TRUE;
}

// Sends no reply: a foreign page, a message that is not text or an unknown operation is silently
// ignored.
void on_window_op(WebKitUserContentManager*, JSCValue* message, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  if (!from_app_page(*b) || !jsc_value_is_string(message)) return;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(b->view));
  if (!GTK_IS_WINDOW(top)) return;
  GCharPtr op(jsc_value_to_string(message));
  std::string_view what = op ? op.get() : "";
  // The window system needs the button, root position and time of a real press to begin a move,
  // and the script message carries none of them.
  if (what == "drag" && b->press.button == GDK_BUTTON_PRIMARY) {
    gtk_window_begin_move_drag(GTK_WINDOW(top), GDK_BUTTON_PRIMARY,
                               static_cast<gint>(b->press.x_root),
                               static_cast<gint>(b->press.y_root), b->press.time);
    // Uses up the press, so a second "drag" without a new press does nothing.
    b->press.button = 0;
  } else if (what == "toggle-maximize") {
    if (gtk_window_is_maximized(GTK_WINDOW(top))) {
      gtk_window_unmaximize(GTK_WINDOW(top));
    } else {
      gtk_window_maximize(GTK_WINDOW(top));
    }
  }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* b = static_cast<Binding*>(data);
  // GDK reports a double click as an extra event of another type, which is skipped. Any button
  // overwrites the record, so a right press after a left one rules out a drag.
  if (event->type == GDK_BUTTON_PRESS) {
    b->press.button = event->button;
    b->press.x_root = event->x_root;
    b->press.y_root = event->y_root;
    b->press.time = event->time;
  }
  return FALSE;  // the page still gets the press
}

void on_bench_ready(WebKitUserContentManager*, JSCValue*, gpointer) {
  // Shared by all views: the process prints one measurement at most.
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::printf("first-paint %lld\n", static_cast<long long>(g_get_monotonic_time()));
  // Output to a pipe is buffered, and the process keeps running, so a reader would otherwise wait
  // for the line.
  std::fflush(stdout);
}

// `world`: nullptr for the page's own world.
void add_script(WebKitUserContentManager* manager, const char* name, const char* world) {
  GBytes* bytes = shell_script(name);
  if (!bytes) {
    g_critical("zennick: embedded script %s is missing", name);
    return;
  }
  gsize size = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The copy supplies the terminating zero that WebKit's C string parameter needs and GBytes does
  // not promise.
  std::string source(data, size);
  g_bytes_unref(bytes);
  // WebKit injects the script only into pages matching this null-terminated list.
  static const char* const kAllow[] = {"zennick://app/*", nullptr};
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               kAllow, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kAllow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The manager holds its own reference.
  webkit_user_script_unref(script);
}

}  // namespace

void install_bridge(ShellState& shell, WebKitUserContentManager* manager) {
  auto* b = new Binding{};
  b->shell = &shell;
  // The manager owns the Binding and deletes it when it is itself destroyed, so the handlers
  // connected to the manager below can use the plain pointer.
  g_object_set_data_full(G_OBJECT(manager), kBindingKey, b,
                         [](gpointer p) { delete static_cast<Binding*>(p); });

  add_script(manager, "invoke.js", nullptr);
  add_script(manager, "bridge.js", kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "zennick",
                                                                         kBridgeWorld);
  // The part after "::" must equal the registered handler name, or the signal never reaches
  // on_invoke.
  g_signal_connect(manager, "script-message-with-reply-received::zennick", G_CALLBACK(on_invoke),
                   b);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "zennickWindow",
                                                                       kBridgeWorld);
  g_signal_connect(manager, "script-message-received::zennickWindow", G_CALLBACK(on_window_op), b);
  if (shell.options.bench_first_paint) {
    add_script(manager, "first_paint_probe.js", kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, "zennickBench",
                                                                         kBridgeWorld);
    g_signal_connect(manager, "script-message-received::zennickBench", G_CALLBACK(on_bench_ready),
                     nullptr);
  }
}

// Does nothing on a manager that install_bridge has not prepared.
void bind_bridge_view(WebKitUserContentManager* manager, WebKitWebView* view) {
  auto* b = static_cast<Binding*>(g_object_get_data(G_OBJECT(manager), kBindingKey));
  if (!b) return;
  b->view = view;
  // Registers the address of the field itself, so the Binding must stay where it was allocated.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&b->view));
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), b);
}

}  // namespace shell::gtk
