#pragma once

namespace shell::gtk {

// Starts the application (the start-up hook first, then the display, the web context and the
// window) and serves the page until the user closes the window. Returns the exit status:
// 0 after a normal end, 1 when start-up or the display fails (message on stderr), 2 for a
// bad command line.
int run(int argc, char** argv);

}  // namespace shell::gtk
