#pragma once
// The dialog "Long range tracing": the patch SWC files of a long-range run,
// chosen directly or through a text list, the save folder and the start-point
// file. It starts no processing itself.

#include <QDialog>
#include <QString>
#include <QStringList>

class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class BatchTraceDialog : public QDialog {
  Q_OBJECT

public:
  explicit BatchTraceDialog(QWidget* parent = nullptr);

  // Bare patch file names, the save folder, the folder that holds the
  // patches and the start-point file.
  void GetSettings(QStringList& files, QString& saveFolder, QString& inputFolder, QString& startPoints) const;
  // Replaces the list: ".swc" paths first, then the names of every ".txt"
  // patch list among `paths`.
  void FillFileList(const QStringList& paths);

  QLabel* label_2 = nullptr;
  QLineEdit* SaveDirEdit = nullptr;
  QPushButton* SaveDirBtn = nullptr;
  QLabel* label = nullptr;
  QPushButton* OpenImageFolderBtn = nullptr;
  QTreeWidget* treeWidget = nullptr;
  QLabel* label_3 = nullptr;
  QLineEdit* lineEdit = nullptr;
  QPushButton* SaveDirBtn_2 = nullptr;
  QPushButton* TracingAllBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

public Q_SLOTS:
  void on_OpenImageFolderBtn_clicked();
  void on_SaveDirBtn_clicked();
  void on_SaveDirBtn_2_clicked();
  void on_TracingAllBtn_clicked();

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void setupUi();

  QStringList m_files;
  QString m_inputFolder;
  QString m_startPoints;
  QString m_lastFolder;
};
