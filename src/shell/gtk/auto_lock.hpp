#pragma once
// Locks the vault without the page: after the chosen minutes without input to the application's
// windows, when the desktop's screen locks (org.freedesktop.ScreenSaver / org.gnome.ScreenSaver
// ActiveChanged on the session bus) and when the machine is about to sleep
// (org.freedesktop.login1.Manager PrepareForSleep on the system bus). Buses and services that are
// not there are silently done without. The shell calls the dispatcher's `lock` itself, so a busy
// or hung page cannot keep the vault open, then tells each page with the window event
// "zennick-locked" and takes a copied number off the clipboard.
#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "shell/gtk/shell_state.hpp"

namespace shell::gtk {

// The command the shell sends, and the page event it raises after it.
inline constexpr const char* kLockCommand = "lock";
inline constexpr const char* kLockedEvent = "zennick-locked";

// What follows any lock (the page's "锁定" and Ctrl+L included): the copied number leaves the
// clipboard. Main thread only.
void after_vault_locked(ShellState& shell);

class AutoLock {
 public:
  // `test_seconds` > 0 (window tests only): the idle limit in seconds, in place of the chosen
  // minutes, whenever auto-lock is on. Needs an open display (after gtk_init).
  AutoLock(ShellState& shell, unsigned test_seconds);
  // Stops watching input and the buses.
  ~AutoLock();
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

  // Locks now (a desktop signal or the idle limit), then tells the pages. Main thread only.
  void lock_now();

 private:
  static void on_event(GdkEvent* event, gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_session_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_system_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_signal(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* member, GVariant* parameters,
                        gpointer self);
  void input_seen();
  void check_idle();
  gint64 shortest_limit_us() const;

  ShellState& shell_;
  unsigned test_seconds_;
  gint64 last_input_us_;
  // The idle time at which to act next, in µs: -1 while unknown (the core is asked once the
  // shortest possible limit has passed); the chosen limit once the core answered; INT64_MAX
  // once locked. Input makes it unknown again.
  gint64 known_limit_us_ = -1;
  bool asking_ = false;
  guint timer_ = 0;
  GCancellable* cancellable_;
  GDBusConnection* session_ = nullptr;
  GDBusConnection* system_ = nullptr;
  guint session_subscriptions_[2] = {0, 0};
  guint system_subscription_ = 0;
  // Answers of the command queue may arrive after this object is gone: they hold it weakly.
  std::shared_ptr<AutoLock*> alive_;
};

}  // namespace shell::gtk
