#include "dialogs/stage_messages.h"

#include <QMessageBox>

namespace {

InformationHandler& installed_handler() {
  static InformationHandler handler;
  return handler;
}

} // namespace

void show_information(QWidget* parent, const QString& title, const QString& text) {
  if (installed_handler()) {
    installed_handler()(parent, title, text);
    return;
  }
  QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

InformationHandler set_information_handler(InformationHandler handler) {
  InformationHandler previous = std::move(installed_handler());
  installed_handler() = std::move(handler);
  return previous;
}

QString stage_outcome_text(const QString& done, const QString& stage, int failed, int total,
                           const QString& unit, const QString& reasons) {
  if (failed == 0) return done;
  return QString("%1 finished: %2 of %3 %4 failed. The reasons are %5.")
      .arg(stage)
      .arg(failed)
      .arg(total)
      .arg(unit)
      .arg(reasons);
}
