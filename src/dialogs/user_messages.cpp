#include "dialogs/user_messages.h"

#include <QMessageBox>

namespace {

WarningHandler& installed_handler() {
  static WarningHandler handler;
  return handler;
}

} // namespace

void show_warning(QWidget* parent, const QString& title, const QString& text) {
  if (installed_handler()) {
    installed_handler()(parent, title, text);
    return;
  }
  QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

WarningHandler set_warning_handler(WarningHandler handler) {
  WarningHandler previous = std::move(installed_handler());
  installed_handler() = std::move(handler);
  return previous;
}
