#pragma once
// Copies a sensitive value (a number the page shows masked) to the desktop clipboard and takes
// it off again after a while, or when the last window closes, but only while the clipboard
// still holds this copy: whatever the person copied since is left alone. The page cannot do
// this itself: the web view refuses it clipboard reads, and writes outside a click.
//
// "Still holds this copy" is decided by ownership, not by reading the clipboard back: while the
// process owns the selection with this copy's text, nobody has replaced it (GTK tells the owner
// at once when another program or the page takes the clipboard). No read means no wait on
// another program and no clearing of an identical text someone else put there.
#include <gtk/gtk.h>

#include <memory>

#include "util/result.hpp"
#include "util/secret_text.hpp"

namespace shell::gtk {

// The command name the bridge answers here instead of in the core: {"text"} → null.
inline constexpr const char* kCopySensitiveTextCommand = "copy_sensitive_text";
inline constexpr guint kSensitiveClearSeconds = 30;

class SensitiveClipboard {
 public:
  // Needs an open display (after gtk_init).
  explicit SensitiveClipboard(guint clear_after_seconds = kSensitiveClearSeconds);
  // Clears a copy that is still on the clipboard.
  ~SensitiveClipboard();
  SensitiveClipboard(const SensitiveClipboard&) = delete;
  SensitiveClipboard& operator=(const SensitiveClipboard&) = delete;

  // Puts `text` on the clipboard (CLIPBOARD selection) and schedules its clearing; a pending
  // clearing of an earlier copy is replaced by this one's.
  Status<> copy(util::SecretText text);

  // Takes the copy off the clipboard if nothing replaced it; forgets the text either way.
  void clear_if_still_ours();

 private:
  struct Held;
  static void provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer held);
  static void release(GtkClipboard*, gpointer held);
  static gboolean on_clear_time(gpointer self);
  void cancel_timer();

  guint clear_after_seconds_;
  GtkClipboard* clipboard_;     // owned by GTK
  std::unique_ptr<Held> held_;  // set while the clipboard holds our copy
  guint timer_ = 0;
};

}  // namespace shell::gtk
