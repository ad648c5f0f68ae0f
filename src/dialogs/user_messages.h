#pragma once
// Warning boxes of the window, behind one replaceable function so that tests
// (and headless runs) can see what the user would be told without a modal box.

#include <exception>
#include <functional>

#include <QString>

#include "utility/stage_error.h"

class QWidget;

using WarningHandler = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Shows a modal warning box with an Ok button (or calls the installed handler).
void show_warning(QWidget* parent, const QString& title, const QString& text);

// Replaces the warning box; an empty handler restores the box. Returns the previous one.
WarningHandler set_warning_handler(WarningHandler handler);

// The text of an error as a box shows it: without the console line's
// trailing line end.
QString error_box_text(const std::exception& error);

// Runs a slot body. A StageError (or any other exception) must not cross the
// Qt event loop: it is shown in a warning box titled "Message" and the window
// stays usable. Returns false when the body threw.
template <typename Body>
bool run_guarded(QWidget* parent, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    show_warning(parent, "Message", error_box_text(error));
  }
  return false;
}
