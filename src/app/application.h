#pragma once
// Start-up of the application, shared by main() and the start-up test.

#include <functional>

class Morvane;
class QApplication;

// Must run before the QApplication is made: the VTK widget needs its OpenGL format.
void set_default_surface_format();

// Shows the main window and runs the event loop until it closes; `started`
// runs once the loop is up (the tests drive the window from there).
int run_main_window(QApplication& app, const std::function<void(Morvane&)>& started = {});
