/*
 * Keeps marker rows under the file rows in step with the drawings and sends menu choices out as
 * signals. The slots act on m_contextRow, which the context menu, CurrentRowPath and
 * Checkimagestate_slot take from the current item. A display slot adds its marker first and then
 * emits; if the receiver calls DisplayRefused meanwhile, the marker is taken back. m_volumeRows,
 * m_treeRows, m_shapeViewRow and m_contextRow are plain pointers into the tree, so whatever
 * deletes a row must also drop them.
 */
#include "dialogs/data_tree_widget.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTreeWidgetItem>

namespace {

// The text after the last '.', or the whole text when it has none.
QString key_of(const QString& text) {
  // "a.b.tif" gives "tif", while the marker text "Tree View" has no dot and comes back whole, so
  // MenuActionsFor can handle file rows and markers with one key.
  const int dot = text.lastIndexOf('.');
  return dot < 0 ? text : text.mid(dot + 1);
}

} // namespace

DataTreeWidget::DataTreeWidget(QWidget* parent) : QTreeWidget(parent) { CreateActions(); }

DataTreeWidget::~DataTreeWidget() = default;

void DataTreeWidget::CreateActions() {
  const auto make = [this](const char* text, void (DataTreeWidget::*slot)()) {
    auto* action = new QAction(tr(text), this);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  m_displayVolumeAction = make("Display_Volume", &DataTreeWidget::DisplayVolume_slot);
  m_deleteImageAction = make("Deleteimg", &DataTreeWidget::DeleteImg_slot);
  m_segmentationAction = make("Segmentation", &DataTreeWidget::Segmentation_slot);
  m_reconstructionAction = make("Reconstruction", &DataTreeWidget::Reconstruction_slot);
  m_shapeViewAction = make("Shape View", &DataTreeWidget::DisplayGraphView_shapes_slot);
  m_treeViewAction = make("Tree View", &DataTreeWidget::DisplayGraphView_trees_slot);
  m_removeAction = make("Remove", &DataTreeWidget::RemoveActor_slot);
  m_changeColorAction = make("Change Color", &DataTreeWidget::changedVolumeColor);
}

int DataTreeWidget::AddTopLevelRows(const std::vector<std::string>& names, const std::vector<std::string>& paths) {
  // Lists of unequal length are cut to the shorter one: three names with two paths give two rows.
  const size_t count = std::min(names.size(), paths.size());
  for (size_t i = 0; i < count; ++i) {
    auto* row = new QTreeWidgetItem(this);
    row->setText(0, QString::fromStdString(names[i]));
    row->setToolTip(0, QString::fromStdString(paths[i]));
  }
  return static_cast<int>(count);
}

QTreeWidgetItem* DataTreeWidget::FileRowOf(QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return item->parent() ? item->parent() : item;
}

QString DataTreeWidget::CurrentRowPath() {
  // The context row may be a marker, while the returned path comes from the file row above it.
  m_contextRow = currentItem();
  QTreeWidgetItem* row = FileRowOf(m_contextRow);
  return row ? row->toolTip(0) : QString();
}

QList<QAction*> DataTreeWidget::MenuActionsFor(const QTreeWidgetItem* item) const {
  if (!item) return {};
  const QString key = key_of(item->text(0));
  // The match is exact, so case counts; a key that fits none of the tests gets an empty list, and
  // then no menu opens.
  if (key == "tif") return {m_displayVolumeAction, m_segmentationAction, m_reconstructionAction, m_deleteImageAction};
  if (key == "swc") return {m_shapeViewAction, m_treeViewAction, m_deleteImageAction};
  if (key == m_volumeText) return {m_removeAction, m_changeColorAction};
  if (key == m_shapeViewText || key == m_treeViewText) return {m_removeAction};
  return {};
}

void DataTreeWidget::contextMenuEvent(QContextMenuEvent* event) {
  m_contextRow = currentItem();
  if (m_contextRow) {
    const QList<QAction*> entries = MenuActionsFor(m_contextRow);
    if (!entries.isEmpty()) {
      // The menu can be a local because the actions belong to this widget. The chosen slot runs
      // inside exec() and may delete the context row, so `entries` is worked out before and the
      // row is not used after.
      QMenu menu(this);
      menu.addActions(entries);
      menu.exec(QCursor::pos());
    }
  }
  QTreeWidget::contextMenuEvent(event);
}

QTreeWidgetItem* DataTreeWidget::FirstChildWithText(QTreeWidgetItem* row, const QString& text) {
  if (!row) return nullptr;
  for (int i = 0; i < row->childCount(); ++i) {
    if (row->child(i)->text(0) == text) return row->child(i);
  }
  return nullptr;
}

QTreeWidgetItem* DataTreeWidget::AddChildRow(QTreeWidgetItem* row, const QString& text) {
  auto* child = new QTreeWidgetItem(row);
  child->setText(0, text);
  row->setExpanded(true);
  return child;
}

void DataTreeWidget::RequestDisplay(QList<QTreeWidgetItem*>& rows, const QString& text,
                                    void (DataTreeWidget::*signal)(QString)) {
  QTreeWidgetItem* row = m_contextRow;
  QTreeWidgetItem* child = AddChildRow(row, text);
  // One entry per marker, so a file displayed twice stands in `rows` twice.
  rows.append(row);
  m_pendingChild = child;
  m_refused = false;
  // The receiver must answer before this returns, which takes a direct connection: with a queued
  // one, DisplayRefused would find m_pendingChild null again and the marker would stay.
  Q_EMIT(this->*signal)(row->toolTip(0));
  m_pendingChild = nullptr;
  if (!m_refused) return;
  m_refused = false;
  // The receiver may have changed the current item; the child is still ours.
  if (m_contextRow == child) m_contextRow = row;
  // Takes out one entry, the latest for this row, so that markers from earlier requests keep
  // theirs.
  const int entry = rows.lastIndexOf(row);
  if (entry >= 0) rows.removeAt(entry);
  delete child;
}

void DataTreeWidget::DisplayRefused() {
  if (m_pendingChild) m_refused = true;
}

void DataTreeWidget::DisplayVolume_slot() {
  if (!m_contextRow) return;
  RequestDisplay(m_volumeRows, m_volumeText, &DataTreeWidget::DisplayImage_signal);
}

void DataTreeWidget::Segmentation_slot() {
  if (!m_contextRow) return;
  Q_EMIT SegmentImage_signal(m_contextRow->toolTip(0));
}

void DataTreeWidget::Reconstruction_slot() {
  if (!m_contextRow) return;
  Q_EMIT ReconstructImage_signal(m_contextRow->toolTip(0));
}

void DataTreeWidget::DisplayGraphView_shapes_slot() {
  if (!m_contextRow) return;
  QTreeWidgetItem* row = m_contextRow;
  // Only one file shows shapes at a time; its marker moves without a removal request.
  QTreeWidgetItem* previous = m_shapeViewRow;
  QTreeWidgetItem* previousMark = FirstChildWithText(previous, m_shapeViewText);
  // Deleted before the new marker is added, so choosing the same file again does not leave it with
  // two. Deleting null is harmless when there was no earlier marker.
  delete previousMark;
  QTreeWidgetItem* child = AddChildRow(row, m_shapeViewText);
  m_shapeViewRow = row;
  m_pendingChild = child;
  m_refused = false;
  Q_EMIT DisplayShape_signal(row->toolTip(0));
  m_pendingChild = nullptr;
  if (!m_refused) return;
  m_refused = false;
  // Nothing new was drawn: the earlier file's shapes are still on display.
  delete child;
  m_shapeViewRow = nullptr;
  // previousMark was deleted above and is only tested here, as a sign that there was a marker to
  // put back; it must not be dereferenced. The row gets a new child in its place.
  if (previousMark) {
    AddChildRow(previous, m_shapeViewText);
    m_shapeViewRow = previous;
  }
}

void DataTreeWidget::DisplayGraphView_trees_slot() {
  if (!m_contextRow) return;
  RequestDisplay(m_treeRows, m_treeViewText, &DataTreeWidget::DisplayTree_signal);
}

void DataTreeWidget::RemoveChildrenOfPath(QList<QTreeWidgetItem*>& rows, const QString& path,
                                          const QString& text) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    // The path identifies the file, and the same file may have been loaded into several rows, so
    // the search goes on after a match.
    if (row->toolTip(0) != path) continue;
    // Counts down because a deletion shifts the children behind it: with three children c runs 2,
    // 1, 0 and skips none.
    for (int c = row->childCount(); c-- > 0;) {
      if (row->child(c)->text(0) != text) continue;
      // The context row can be the very marker being deleted, so the pointer is dropped first.
      if (m_contextRow == row->child(c)) m_contextRow = nullptr;
      delete row->child(c);
    }
    rows.removeAll(row);
  }
}

void DataTreeWidget::RemoveActor_slot() {
  if (!m_contextRow || !m_contextRow->parent()) return;
  QTreeWidgetItem* fileRow = m_contextRow->parent();
  // Path and text are copied now, because the context row is gone by the time the signal is sent.
  const QString path = fileRow->toolTip(0);
  const QString text = m_contextRow->text(0);
  // The view takes out every drawing of the path, so every child of that
  // kind goes with them (the context row among them).
  if (text == m_volumeText) {
    RemoveChildrenOfPath(m_volumeRows, path, m_volumeText);
    Q_EMIT RemoveImage_signal(path);
  } else if (text == m_shapeViewText) {
    m_contextRow = nullptr;
    // The marker is looked up under m_shapeViewRow, the one row that shows shapes. m_contextRow
    // was cleared first because it may point to this marker.
    if (m_shapeViewRow) delete FirstChildWithText(m_shapeViewRow, m_shapeViewText);
    m_shapeViewRow = nullptr;
    Q_EMIT RemoveShape_signal(path);
  } else if (text == m_treeViewText) {
    RemoveChildrenOfPath(m_treeRows, path, m_treeViewText);
    Q_EMIT RemoveTree_signal(path);
  }
}

void DataTreeWidget::DeleteImg_slot() {
  if (!m_contextRow || m_contextRow->parent()) return;
  QTreeWidgetItem* row = m_contextRow;
  const QString path = row->toolTip(0);
  // Noted while the children still exist, since the other rows of this path are cleaned up after
  // `row` is deleted.
  bool volumes = false, trees = false;
  for (int i = 0; i < row->childCount(); ++i) {
    const QString text = row->child(i)->text(0);
    if (text == m_volumeText) {
      volumes = true;
      // Sent once per marker, so two "volume" children send the same path twice.
      Q_EMIT RemoveImage_signal(path);
    } else if (text == m_shapeViewText) {
      m_shapeViewRow = nullptr;
      Q_EMIT RemoveShape_signal(path);
    } else if (text == m_treeViewText) {
      trees = true;
      Q_EMIT RemoveTree_signal(path);
    }
  }
  // Deleting the row also deletes its children, so the pointers to it are dropped beforehand.
  m_contextRow = nullptr;
  m_volumeRows.removeAll(row);
  m_treeRows.removeAll(row);
  if (m_shapeViewRow == row) m_shapeViewRow = nullptr;
  delete row;
  // Another row of the same file lost its drawings too.
  if (volumes) RemoveChildrenOfPath(m_volumeRows, path, m_volumeText);
  if (trees) RemoveChildrenOfPath(m_treeRows, path, m_treeViewText);
}

void DataTreeWidget::changedVolumeColor() {
  if (!m_contextRow) return;
  // The menu offers this on a "volume" marker, which has no tool tip of its own; the path is on
  // its file row.
  QTreeWidgetItem* row = FileRowOf(m_contextRow);
  Q_EMIT changeVolumeColor_signal(row->toolTip(0));
}

void DataTreeWidget::Checkimagestate_slot(int n) {
  m_contextRow = currentItem();
  if (m_contextRow) Q_EMIT NDisplaypart_signal(m_contextRow->toolTip(0), n);
}

void DataTreeWidget::ClearRows() {
  // This deletes the items, so the pointers kept here are reset below. No removal signal goes out
  // for drawings still on display.
  clear();
  m_volumeRows.clear();
  m_treeRows.clear();
  m_contextRow = nullptr;
  m_shapeViewRow = nullptr;
}
