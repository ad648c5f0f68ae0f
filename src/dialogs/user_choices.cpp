/*
 * Asks the user for a file name or a yes-or-no answer, and lets an installed function answer in
 * place of the Qt dialog. Each question has one replacement shared by the whole process; while it
 * is empty, the real dialog opens.
 */
#include "dialogs/user_choices.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

SaveNameChooser& save_name_chooser() {
  static SaveNameChooser chooser;
  return chooser;
}

YesNoQuestion& yes_no_question() {
  static YesNoQuestion question;
  return question;
}

} // namespace

QString choose_save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  if (save_name_chooser()) return save_name_chooser()(parent, caption, folder, filter);
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

// No is the default button and also what Escape gives, so only a deliberate Yes returns true.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
  if (yes_no_question()) return yes_no_question()(parent, title, text);
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

SaveNameChooser set_save_name_chooser(SaveNameChooser chooser) {
  // The old function is moved out before the new one is stored, so the caller can put it back
  // later.
  SaveNameChooser previous = std::move(save_name_chooser());
  save_name_chooser() = std::move(chooser);
  return previous;
}

YesNoQuestion set_yes_no_question(YesNoQuestion question) {
  YesNoQuestion previous = std::move(yes_no_question());
  yes_no_question() = std::move(question);
  return previous;
}
