#pragma once
// Warning boxes recorded instead of shown, for as long as the recorder lives.

#include <QString>
#include <QStringList>

#include "dialogs/user_messages.h"

struct CapturedWarnings {
  CapturedWarnings() {
    previous = set_warning_handler([this](QWidget*, const QString& title, const QString& text) {
      titles << title;
      texts << text;
    });
  }
  ~CapturedWarnings() { set_warning_handler(previous); }

  WarningHandler previous;
  QStringList titles;
  QStringList texts;
};
