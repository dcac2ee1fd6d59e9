#pragma once
// The desktop's own file chooser, for the one command the page cannot answer itself: a web page
// never learns the real path of a file picked through <input type=file>, and restoring a
// backup needs one.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace shell::gtk {

// The command name the bridge answers here instead of in the core.
inline constexpr const char* kChooseBackupFileCommand = "choose_backup_file";

// Shows a modal "open" chooser over `parent`, starting in `start_dir` and showing backup files
// (*.zkbak) first; calls `done` once, with the chosen path or nothing when cancelled.
void choose_backup_file(GtkWindow* parent, const std::filesystem::path& start_dir,
                        std::function<void(std::optional<std::string>)> done);

}  // namespace shell::gtk
