#pragma once
// The list of loaded files at the top of the dock. One top-level row per file
// (text: file name, tool tip: full path, the file's identity); child rows mark
// what of the file is on display. Every request leaves as a signal carrying
// the file's path; the list itself does no work.

#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QTreeWidget>

class QAction;
class QContextMenuEvent;
class QTreeWidgetItem;

class DataTreeWidget : public QTreeWidget {
  Q_OBJECT

public:
  explicit DataTreeWidget(QWidget* parent = nullptr);
  ~DataTreeWidget() override;

  // Appends one file row per index; returns the number of rows added.
  int AddTopLevelRows(const std::vector<std::string>& names, const std::vector<std::string>& paths);

  // Makes the current item the context row and returns its file row's path
  // (empty without a current item).
  QString CurrentRowPath();

  // The context-menu entries offered for an item, by the text after its last '.'.
  QList<QAction*> MenuActionsFor(const QTreeWidgetItem* item) const;

  // File rows that carry a "volume" child, once per child.
  const QList<QTreeWidgetItem*>& VolumeRows() const { return m_volumeRows; }
  const QList<QTreeWidgetItem*>& TreeRows() const { return m_treeRows; }
  QTreeWidgetItem* ShapeViewRow() const { return m_shapeViewRow; }

  // Empties the list and the bookkeeping that points into it.
  void ClearRows();

  // Called by the receiver of a display request while it handles it, when it
  // could not show the file: the child that the request added goes again, so
  // no child stands for a drawing that does not exist. Outside a request it
  // does nothing.
  void DisplayRefused();

  QAction* m_displayVolumeAction = nullptr;
  QAction* m_deleteImageAction = nullptr;
  QAction* m_segmentationAction = nullptr;
  QAction* m_reconstructionAction = nullptr;
  QAction* m_shapeViewAction = nullptr;
  QAction* m_treeViewAction = nullptr;
  QAction* m_removeAction = nullptr;
  QAction* m_changeColorAction = nullptr;

public Q_SLOTS:
  void DisplayVolume_slot();
  void Segmentation_slot();
  void Reconstruction_slot();
  void DisplayGraphView_shapes_slot();
  void DisplayGraphView_trees_slot();
  void RemoveActor_slot();
  void DeleteImg_slot();
  void changedVolumeColor();
  void Checkimagestate_slot(int n);

Q_SIGNALS:
  void DisplayImage_signal(QString path);
  void DisplayTree_signal(QString path);
  void DisplayShape_signal(QString path);
  void RemoveImage_signal(QString path);
  void RemoveShape_signal(QString path);
  void RemoveTree_signal(QString path);
  void SegmentImage_signal(QString path);
  void ReconstructImage_signal(QString path);
  void changeVolumeInfoWidget_signal(QString path);
  void NDisplaypart_signal(QString path, int n);
  void changeVolumeColor_signal(QString path);

protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void CreateActions();
  static QTreeWidgetItem* FileRowOf(QTreeWidgetItem* item);
  static QTreeWidgetItem* FirstChildWithText(QTreeWidgetItem* row, const QString& text);
  QTreeWidgetItem* AddChildRow(QTreeWidgetItem* row, const QString& text);
  // Removes every child `text` under every file row of `path` and their
  // entries in `rows`: the view takes out all drawings of a path at once.
  void RemoveChildrenOfPath(QList<QTreeWidgetItem*>& rows, const QString& path, const QString& text);
  // Adds the child, emits the request and takes the child back when the
  // receiver refused it.
  void RequestDisplay(QList<QTreeWidgetItem*>& rows, const QString& text, void (DataTreeWidget::*signal)(QString));

  QList<QTreeWidgetItem*> m_volumeRows;
  QList<QTreeWidgetItem*> m_treeRows;
  QTreeWidgetItem* m_contextRow = nullptr;
  const QString m_volumeText = "volume";
  const QString m_shapeViewText = "Shape View";
  const QString m_treeViewText = "Tree View";
  QTreeWidgetItem* m_shapeViewRow = nullptr;
  QTreeWidgetItem* m_pendingChild = nullptr;  // added by the request being handled
  bool m_refused = false;
};
