#include "shell/gtk/sensitive_clipboard.hpp"

#include <utility>

namespace shell::gtk {

// The text offered while the clipboard is ours. GTK hands this back to provide() for every
// paste and to release() once another owner (or a newer copy) takes the clipboard.
struct SensitiveClipboard::Held {
  SensitiveClipboard* guard;  // nullptr once the guard is gone
  util::SecretText text;
};

namespace {

enum TargetInfo : guint { kTextInfo, kPasswordHintInfo };

// Clipboard managers that keep a history (KDE's among them) skip an entry that also offers this
// target with the value "secret", as password managers do.
constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";
constexpr const char kPasswordHint[] = "secret";

}  // namespace

SensitiveClipboard::SensitiveClipboard(guint clear_after_seconds)
    : clear_after_seconds_(clear_after_seconds),
      clipboard_(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)) {}

SensitiveClipboard::~SensitiveClipboard() {
  clear_if_still_ours();
  if (held_) {
    // GTK could not give the clipboard up: it may still call back with this copy.
    held_->guard = nullptr;
    static_cast<void>(held_.release());
  }
}

Status<> SensitiveClipboard::copy(util::SecretText text) {
  auto next = std::make_unique<Held>(Held{this, std::move(text)});
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHintTarget), 0,
                      kPasswordHintInfo);
  gint n_targets = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n_targets);
  // Taking the clipboard releases an earlier copy of ours first (release() drops it). Nothing
  // here marks the text storable, so no clipboard manager is handed a copy when the process
  // ends.
  const bool taken = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(n_targets),
                                                 provide, release, next.get());
  gtk_target_table_free(targets, n_targets);
  gtk_target_list_unref(list);
  if (!taken) return Error{"复制失败: 剪贴板不可用"};
  held_ = std::move(next);
  cancel_timer();
  timer_ = g_timeout_add_seconds(clear_after_seconds_, on_clear_time, this);
  return Unit{};
}

void SensitiveClipboard::clear_if_still_ours() {
  cancel_timer();
  // Only between taking the clipboard and being told it was taken over is it ours to clear.
  if (held_) gtk_clipboard_clear(clipboard_);
  if (held_) held_->text = util::SecretText();
  if (gdk_display_get_default()) gdk_display_flush(gdk_display_get_default());
}

void SensitiveClipboard::provide(GtkClipboard*, GtkSelectionData* data, guint info, gpointer held) {
  const auto* h = static_cast<const Held*>(held);
  if (info == kPasswordHintInfo) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kPasswordHint),
                           sizeof(kPasswordHint) - 1);
    return;
  }
  gtk_selection_data_set_text(data, h->text.view().data(),
                              static_cast<gint>(h->text.view().size()));
}

void SensitiveClipboard::release(GtkClipboard*, gpointer held) {
  auto* h = static_cast<Held*>(held);
  if (!h->guard) {
    delete h;
    return;
  }
  // A copy that never became current (its taking failed) stays with copy(), which drops it.
  if (h->guard->held_.get() == h) h->guard->held_.reset();
}

gboolean SensitiveClipboard::on_clear_time(gpointer self) {
  auto* guard = static_cast<SensitiveClipboard*>(self);
  guard->timer_ = 0;
  guard->clear_if_still_ours();
  return G_SOURCE_REMOVE;
}

void SensitiveClipboard::cancel_timer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

}  // namespace shell::gtk
