/*
 * Shows warnings through one shared ReplaceableMessageBox and prepares exception texts for it.
 */
#include "dialogs/user_messages.h"

#include <QMessageBox>

#include "dialogs/replaceable_message_box.h"

namespace {

ReplaceableMessageBox& warning_box() {
  static ReplaceableMessageBox box([](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
  });
  return box;
}

} // namespace

void show_warning(QWidget* parent, const QString& title, const QString& text) {
  warning_box().show(parent, title, text);
}

WarningHandler set_warning_handler(WarningHandler handler) { return warning_box().replace(std::move(handler)); }

// Strips line ends from the end only, in any mix: "Bad file\r\n" becomes "Bad file", while line
// ends inside the text stay.
QString error_box_text(const std::exception& error) {
  QString text = QString::fromStdString(error.what());
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  return text;
}
