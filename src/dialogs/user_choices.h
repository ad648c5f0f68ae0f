#pragma once
// Questions put to the user in modal dialogs (a file name to save under, a
// yes-or-no question), each behind one replaceable function so that tests
// and headless runs can answer them.

#include <functional>

#include <QString>

class QWidget;

using SaveNameChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>;
using YesNoQuestion = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;

// The save-file dialog; an empty text when it is cancelled.
QString choose_save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// A question box with Yes and No (the default); true for Yes.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);

// Install a replacement; an empty one restores the dialog. Each returns the previous one.
SaveNameChooser set_save_name_chooser(SaveNameChooser chooser);
YesNoQuestion set_yes_no_question(YesNoQuestion question);
