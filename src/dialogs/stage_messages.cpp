/*
 * Shows closing messages through one shared ReplaceableMessageBox, which either opens the Qt
 * information box or calls an installed handler, and composes the text for a finished stage.
 */
#include "dialogs/stage_messages.h"

#include <QMessageBox>

#include "dialogs/replaceable_message_box.h"

namespace {

ReplaceableMessageBox& information_box() {
  static ReplaceableMessageBox box([](QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
  });
  return box;
}

} // namespace

void show_information(QWidget* parent, const QString& title, const QString& text) {
  information_box().show(parent, title, text);
}

InformationHandler set_information_handler(InformationHandler handler) {
  return information_box().replace(std::move(handler));
}

// With stage "S", 2 failed of 5, unit "images" and reasons "in the log" this gives "S finished: 2
// of 5 images failed. The reasons are in the log." With no failures the other arguments are
// ignored.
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
