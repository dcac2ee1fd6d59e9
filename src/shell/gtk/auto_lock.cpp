#include "shell/gtk/auto_lock.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <limits>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr gint64 kUsPerSecond = 1000000;
// The shortest limit the settings offer (1 minute): before it nothing is asked of the core.
constexpr gint64 kShortestLimitUs = 60 * kUsPerSecond;
constexpr guint kTickSeconds = 5;
constexpr gint64 kNever = std::numeric_limits<gint64>::max();
// The isolated world of the bridge's relay (bridge.cpp); the event reaches the page's world
// through the shared DOM, like the bridge's replies.
constexpr const char* kBridgeWorld = "zennick-bridge";

bool is_input(GdkEventType type) {
  switch (type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH: return true;
    default: return false;
  }
}

// GTK's own event handler, in the form gdk_event_handler_set takes.
void pass_to_gtk(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
}

// Each open window's page hears that the vault is locked.
void tell_pages() {
  std::string script =
      std::string("window.dispatchEvent(new CustomEvent('") + kLockedEvent + "'));";
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    if (!GTK_IS_BIN(l->data)) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (!child || !WEBKIT_IS_WEB_VIEW(child)) continue;
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(child), script.c_str(), -1, kBridgeWorld,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  g_list_free(windows);
}

// GIO would start a bus of its own ("autolaunch") when the session has none: no desktop
// session, nothing to watch.
bool session_bus_present() {
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return address && std::strncmp(address.get(), "autolaunch:", 11) != 0;
}

}  // namespace

void after_vault_locked(ShellState& shell) {
  if (shell.clipboard) shell.clipboard->clear_if_still_ours();
}

AutoLock::AutoLock(ShellState& shell, unsigned test_seconds)
    : shell_(shell),
      test_seconds_(test_seconds),
      last_input_us_(g_get_monotonic_time()),
      cancellable_(g_cancellable_new()),
      alive_(std::make_shared<AutoLock*>(this)) {
  // Every event of the process passes here first (GTK's own handler is called at once), so
  // input to any window counts, whatever widget takes it.
  gdk_event_handler_set(on_event, this, nullptr);
  timer_ = g_timeout_add_seconds(test_seconds_ > 0 ? 1 : kTickSeconds, on_tick, this);
  if (session_bus_present()) g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_session_bus, this);
  g_bus_get(G_BUS_TYPE_SYSTEM, cancellable_, on_system_bus, this);
}

AutoLock::~AutoLock() {
  gdk_event_handler_set(pass_to_gtk, nullptr, nullptr);
  if (timer_) g_source_remove(timer_);
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (session_) {
    for (guint id : session_subscriptions_) {
      if (id) g_dbus_connection_signal_unsubscribe(session_, id);
    }
    g_object_unref(session_);
  }
  if (system_) {
    if (system_subscription_) g_dbus_connection_signal_unsubscribe(system_, system_subscription_);
    g_object_unref(system_);
  }
}

void AutoLock::on_event(GdkEvent* event, gpointer self) {
  if (is_input(event->type)) static_cast<AutoLock*>(self)->input_seen();
  gtk_main_do_event(event);
}

void AutoLock::input_seen() {
  last_input_us_ = g_get_monotonic_time();
  known_limit_us_ = -1;
}

gboolean AutoLock::on_tick(gpointer self) {
  static_cast<AutoLock*>(self)->check_idle();
  return G_SOURCE_CONTINUE;
}

gint64 AutoLock::shortest_limit_us() const {
  return test_seconds_ > 0 ? test_seconds_ * kUsPerSecond : kShortestLimitUs;
}

void AutoLock::check_idle() {
  const gint64 idle = g_get_monotonic_time() - last_input_us_;
  const gint64 limit = known_limit_us_ < 0 ? shortest_limit_us() : known_limit_us_;
  if (asking_ || idle < limit) return;
  // The limit may have been reached: ask the core whether the lock is on and for how long.
  asking_ = true;
  std::weak_ptr<AutoLock*> alive = alive_;
  shell_.commands->submit("get_app_lock", nlohmann::json::object(), [alive](app::Reply r) {
    auto self = alive.lock();
    if (!self) return;
    AutoLock& me = **self;
    me.asking_ = false;
    const ojson& v = r.value;
    const bool usable = r.ok && v.is_object() && v.value("enabled", false) &&
                        !v.value("locked", true) && v.value("autoLockMinutes", 0) > 0;
    if (!usable) {
      // Off, already locked or not answered: asked again after another shortest limit, as the
      // lock may be turned on by calls that come without input (automation).
      me.known_limit_us_ = g_get_monotonic_time() - me.last_input_us_ + me.shortest_limit_us();
      return;
    }
    me.known_limit_us_ = me.test_seconds_ > 0 ? me.test_seconds_ * kUsPerSecond
                                              : static_cast<gint64>(v.value("autoLockMinutes", 0)) *
                                                    60 * kUsPerSecond;
    if (g_get_monotonic_time() - me.last_input_us_ >= me.known_limit_us_) me.lock_now();
  });
}

void AutoLock::lock_now() {
  known_limit_us_ = kNever;
  std::weak_ptr<AutoLock*> alive = alive_;
  shell_.commands->submit(kLockCommand, nlohmann::json::object(), [alive](app::Reply r) {
    auto self = alive.lock();
    // Without the lock on there is nothing locked, and nothing to tell.
    if (!self || !r.ok || !r.value.is_object() || !r.value.value("locked", false)) return;
    after_vault_locked((*self)->shell_);
    tell_pages();
  });
}

// Connected, or not: an absent bus or service is done without. A cancelled request (this object
// is going) touches nothing.
void AutoLock::on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  auto* self = static_cast<AutoLock*>(data);
  self->session_ = bus;
  // Any sender: a screen saver other than these names may announce itself the same way, and a
  // false announcement can do no more than lock.
  const char* interfaces[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};
  for (int i = 0; i < 2; ++i) {
    self->session_subscriptions_[i] = g_dbus_connection_signal_subscribe(
        bus, nullptr, interfaces[i], "ActiveChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_signal, self, nullptr);
  }
}

void AutoLock::on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  auto* self = static_cast<AutoLock*>(data);
  self->system_ = bus;
  self->system_subscription_ = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
}

// ActiveChanged(true): the screen saver (and with it the screen lock) came on.
// PrepareForSleep(true): the machine is about to suspend or hibernate.
void AutoLock::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean on = FALSE;
  g_variant_get(parameters, "(b)", &on);
  if (on) static_cast<AutoLock*>(self)->lock_now();
}

}  // namespace shell::gtk
