/*
 * Fetches the clipboard's picture through a chain of asynchronous requests. read_clipboard_image
 * allocates a Request around the callback; on_image receives it first and, without image data,
 * passes it on to on_uris, which tries the first copied file. The handler that ends the chain owns
 * the Request, calls `done` and frees it. An empty optional means no picture, which is kept apart
 * from an error.
 */
#include "shell/gtk/clipboard_image.hpp"

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace shell::gtk {
namespace {

struct Request {
  std::function<void(ClipboardImage)> done;
};

// On failure the result is empty and `error` is set; the caller tests the error.
std::vector<uint8_t> png_bytes(GdkPixbuf* pixbuf, GError** error) {
  gchar* buffer = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error, nullptr)) return {};
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer),
                             reinterpret_cast<const uint8_t*>(buffer) + size);
  g_free(buffer);
  return bytes;
}

void on_uris(GtkClipboard*, gchar** uris, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  if (!uris || !uris[0]) {
    request->done(std::optional<std::vector<uint8_t>>());
    return;
  }
  // Later URIs are not tried, even if the first file is no picture.
  request->done(picture_file_bytes(uris[0]));
}

void on_image(GtkClipboard* clipboard, GdkPixbuf* pixbuf, gpointer data) {
  if (!pixbuf) {
    // No image data: perhaps a copied file.
    gtk_clipboard_request_uris(clipboard, &on_uris, data);
    return;
  }
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  std::vector<uint8_t> bytes = png_bytes(pixbuf, &error);
  if (error) {
    std::string text = error->message;
    g_error_free(error);
    request->done(Error{"剪贴板图片无法读取: " + text});
    return;
  }
  // The bound applies to the encoded PNG, not the raw pixels; exactly 20 × 1024 × 1024 = 20971520
  // bytes still pass.
  if (bytes.size() > kMaxClipboardImageBytes) {
    request->done(Error{"剪贴板图片超过 20 MB"});
    return;
  }
  request->done(std::optional<std::vector<uint8_t>>(std::move(bytes)));
}

}  // namespace

Result<std::optional<std::vector<uint8_t>>> picture_file_bytes(const std::string& uri) {
  using Bytes = std::optional<std::vector<uint8_t>>;
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return Bytes();  // not a local file
  const std::string file(path);
  g_free(path);
  struct stat st {};
  // Folders, pipes and devices count as no picture; opening a pipe could block the main thread.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Bytes();
  // Refuses a huge file before it is loaded into memory.
  if (static_cast<uint64_t>(st.st_size) > kMaxClipboardImageBytes) {
    return Error{"复制的图片超过 20 MB"};
  }
  gchar* contents = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &size, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return Error{"复制的文件无法读取: " + text};
  }
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(contents),
                             reinterpret_cast<const uint8_t*>(contents) + size);
  g_free(contents);
  // Checked again because the file may have grown since stat.
  if (bytes.size() > kMaxClipboardImageBytes) return Error{"复制的图片超过 20 MB"};
  // Only a picture is handed over, told from its content (its name may say anything).
  gchar* type = g_content_type_guess(nullptr, bytes.data(), bytes.size(), nullptr);
  const bool picture = type && g_str_has_prefix(type, "image/");
  g_free(type);
  if (!picture) return Bytes();
  return Bytes(std::move(bytes));
}

void read_clipboard_image(std::function<void(ClipboardImage)> done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_request_image(clipboard, &on_image, new Request{std::move(done)});
}

}  // namespace shell::gtk
