#pragma once
// A message box behind one replaceable function, so that tests (and headless
// runs) see what the user is told without a modal box.

#include <functional>

#include <QString>

class QWidget;

using MessageBoxHandler = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

class ReplaceableMessageBox {
public:
  // `box` shows the real modal box.
  explicit ReplaceableMessageBox(MessageBoxHandler box) : m_box(std::move(box)) {}

  // Calls the installed handler, or shows the box when none is installed.
  void show(QWidget* parent, const QString& title, const QString& text) const {
    if (m_handler) {
      m_handler(parent, title, text);
      return;
    }
    m_box(parent, title, text);
  }

  // Installs the handler; an empty one restores the box. Returns the previous one.
  MessageBoxHandler replace(MessageBoxHandler handler) {
    MessageBoxHandler previous = std::move(m_handler);
    m_handler = std::move(handler);
    return previous;
  }

private:
  MessageBoxHandler m_box;
  MessageBoxHandler m_handler;
};
