#pragma once
// The dialog "Patch tracing": the cluster-point files of a local-tracing
// batch (chosen or dropped), the save folder and the image size x, y, z.
// It starts no processing itself.

#include <QDialog>
#include <QString>
#include <QStringList>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class BatchSegDialog : public QDialog {
  Q_OBJECT

public:
  explicit BatchSegDialog(QWidget* parent = nullptr);

  // The files, the save folder and the three size fields read as integers.
  void GetSettings(QStringList& files, QString& saveFolder, int& x, int& y, int& z) const;
  // Replaces the list with the ".swc" paths among `paths`.
  void FillFileList(const QStringList& paths);
  // The same as on_SaveDirBtn_clicked; no button of the form calls it.
  void on_SaveDirBtn_2_clicked();

  QLabel* label = nullptr;
  QLineEdit* SaveDirEdit = nullptr;
  QPushButton* SaveDirBtn = nullptr;
  QLabel* label_4 = nullptr;
  QPushButton* OpenImageFolderBtn = nullptr;
  QTreeWidget* treeWidget = nullptr;
  QLabel* label_5 = nullptr;
  QLabel* label_3 = nullptr;
  QLabel* label_2 = nullptr;
  QLineEdit* lineEdit_2 = nullptr;
  QLineEdit* lineEdit_3 = nullptr;
  QLineEdit* lineEdit = nullptr;
  QPushButton* SegmentAllBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

public Q_SLOTS:
  void on_OpenImageFolderBtn_clicked();
  void on_SaveDirBtn_clicked();
  void on_SegmentAllBtn_clicked();

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void setupUi();

  QStringList m_files;
};
