#pragma once
// Opening exported files with the desktop's default handler (GIO, which goes through the
// desktop portal inside a sandbox).
#include "commands/exported_files.hpp"

namespace shell::gtk {
// open_file: the file's default application. reveal_file: the file manager showing the file
// (org.freedesktop.FileManager1), else the folder opened with its default handler.
commands::FileOpener desktop_file_opener();
}  // namespace shell::gtk
