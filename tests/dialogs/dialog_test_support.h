#pragma once
// Helpers of the widget tests: open a context menu as the user would and read
// its entries; record signals in one ordered list.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

// Makes `item` current, sends a right-click context menu to the list and
// returns the texts of the menu that opened (empty when none opened).
inline QStringList open_context_menu(QTreeWidget& list, QTreeWidgetItem* item) {
  list.setCurrentItem(item);
  QStringList entries;
  QTimer::singleShot(0, [&entries] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions()) entries << action->text();
      menu->close();
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
  QApplication::sendEvent(list.viewport(), &event);
  // A list without a menu never ran the timer's event loop: let it fire now.
  QApplication::processEvents();
  return entries;
}
