/*
 * Sets the surface format, builds the application and returns the loop's exit code.
 */
#include <QApplication>

#include "app/application.h"

int main(int argc, char** argv) {
  set_default_surface_format();
  QApplication app(argc, argv);
  return run_main_window(app);
}
