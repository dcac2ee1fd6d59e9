// Stands in for the login manager on a private bus in the window tests: takes the name
// org.freedesktop.login1 on the bus at argv[1] and announces PrepareForSleep(true), as logind
// does before a suspend. Exits 0 once the signal is flushed.
#include <gio/gio.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BUS-ADDRESS\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "bus: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  // The window listens to this name only, so the name must be ours before the signal goes out.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.login1", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 answer = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  const bool owned = answer == 1 || answer == 4;  // primary owner, or already the owner
  const bool sent = owned &&
                    g_dbus_connection_emit_signal(
                        bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                        "PrepareForSleep", g_variant_new("(b)", TRUE), &error) &&
                    g_dbus_connection_flush_sync(bus, nullptr, &error);
  if (!sent) std::fprintf(stderr, "signal: %s\n", error ? error->message : "name not owned");
  if (error) g_error_free(error);
  g_object_unref(bus);
  return sent ? 0 : 1;
}
