/*
 * Opens a file with its default application or shows it in the file manager. desktop_file_opener
 * hands out launch_default and reveal as the two operations; both turn the path into a URI first
 * and return its error if that fails. reveal falls back to opening the parent folder.
 */
#include "shell/gtk/file_opener.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace shell::gtk {
namespace {

struct GFreeChars {
  void operator()(char* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFreeChars>;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* raw = nullptr;
  GChars uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
  GErrorPtr error(raw);
  if (!uri) return Error{error ? error->message : "invalid path"};
  return std::string(uri.get());
}

Status<> launch_default(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::move(uri).error();
  GError* raw = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(uri.value().c_str(), nullptr, &raw);
  GErrorPtr error(raw);
  if (!ok) return Error{error ? error->message : "no handler"};
  return Unit{};
}

// Asks the file manager to show the file selected in its folder; false when none answers.
bool show_in_file_manager(const std::string& uri) {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  GErrorPtr bus_error(raw);
  if (!bus) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  // GLib wants a null error pointer at the start of a call, and bus_error already owns the earlier
  // value.
  raw = nullptr;
  // Blocks the caller for up to 5000 ms; a timeout or a missing service returns null, which sends
  // reveal to its fallback.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
  GErrorPtr call_error(raw);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

Status<> reveal(const std::filesystem::path& path) {
  auto uri = file_uri(path);
  if (!uri) return std::move(uri).error();
  if (show_in_file_manager(uri.value())) return Unit{};
  return launch_default(path.parent_path());
}

}  // namespace

commands::FileOpener desktop_file_opener() {
  return commands::FileOpener{launch_default, reveal};
}

}  // namespace shell::gtk
