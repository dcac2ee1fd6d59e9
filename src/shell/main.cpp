// The window application's entry point: everything lives in the shell library.
#include "shell/gtk/run.hpp"

int main(int argc, char** argv) {
  return shell::gtk::run(argc, argv);
}
