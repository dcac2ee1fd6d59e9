/*
 * Shows the native file dialog without blocking and reports the choice through a callback.
 * choose_backup_file leaves the dialog and a heap-allocated Pending to on_response, which releases
 * both and calls `done`.
 */
#include "shell/gtk/file_chooser.hpp"

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

struct Pending {
  std::function<void(std::optional<std::string>)> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    // A chosen file without a local path gives null here and is reported like a cancel.
    if (chosen) path = chosen.get();
  }
  // Drops the reference from gtk_file_chooser_native_new, which nothing else releases; the path
  // has been copied by now.
  g_object_unref(dialog);
  pending->done(std::move(path));
}

}  // namespace

void choose_backup_file(GtkWindow* parent, const std::filesystem::path& start_dir,
                        std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "选择备份文件", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  GtkFileFilter* backups = gtk_file_filter_new();
  gtk_file_filter_set_name(backups, "Zennick 备份 (*.zkbak)");
  gtk_file_filter_add_pattern(backups, "*.zkbak");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), backups);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "所有文件");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  // With no start folder, GTK picks one itself.
  if (!start_dir.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_dir.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace shell::gtk
