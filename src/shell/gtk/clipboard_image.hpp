#pragma once
// The picture on the desktop clipboard, for pasting into the certificate dialog: WebKitGTK hands
// the page a paste event without files when an image (or a copied image file) is on the
// clipboard, so the page asks the shell for it instead.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace shell::gtk {

// The command name the bridge answers here: {} → the picture's bytes (an array of numbers
// 0–255), or null when the clipboard holds no picture.
inline constexpr const char* kReadClipboardImageCommand = "read_clipboard_image";

// A picture is handed over up to this size; a larger one is refused (the core refuses it too).
inline constexpr size_t kMaxClipboardImageBytes = 20u * 1024u * 1024u;

using ClipboardImage = Result<std::optional<std::vector<uint8_t>>>;

// Reads the CLIPBOARD selection: image data is handed over as PNG; otherwise the first copied
// file (a file manager's "copy") whose content is a picture, as stored. Calls `done` once, on
// the main thread.
void read_clipboard_image(std::function<void(ClipboardImage)> done);

// The bytes of the file a copied URI names (the URI list a file manager puts on the clipboard)
// when it is a local picture: none for anything else, an error for a picture over the bound or
// one that does not read.
Result<std::optional<std::vector<uint8_t>>> picture_file_bytes(const std::string& uri);

}  // namespace shell::gtk
