/*
 * Turns chosen or dropped patches into bare file names plus one shared folder, and keeps them
 * until GetSettings copies them out. FillFileList is the single place that fills m_files,
 * m_inputFolder and the tree; the file button gives it swc and txt paths, a drop swc paths alone.
 * The save folder is read from its line edit, whereas the start points come from m_startPoints,
 * which the file dialog sets. The Trace button just accepts the dialog.
 */
#include "dialogs/batch_trace_dialog.h"

#include <iostream>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/batch_dialog_form.h"
#include "dialogs/path_list_files.h"

BatchTraceDialog::BatchTraceDialog(QWidget* parent) : QDialog(parent), m_lastFolder(QDir::currentPath()) {
  setupUi();
  setAcceptDrops(true);
  QMetaObject::connectSlotsByName(this);
}

void BatchTraceDialog::setupUi() {
  setObjectName("BatchTraceDialog");
  resize(602, 442);
  setWindowTitle("Long range tracing");
  auto* outer = named(new QVBoxLayout(this), "verticalLayout");

  auto* grid = named(new QGridLayout, "gridLayout");
  label_2 = named(new QLabel("Save ", this), "label_2");
  SaveDirEdit = named(new QLineEdit(this), "SaveDirEdit");
  SaveDirBtn = named(new QPushButton("Open Folder", this), "SaveDirBtn");
  label = named(new QLabel("Image", this), "label");
  OpenImageFolderBtn = named(new QPushButton("Open Folder", this), "OpenImageFolderBtn");
  place_save_and_image_rows(grid, label_2, SaveDirEdit, SaveDirBtn, label, OpenImageFolderBtn);
  grid->setColumnStretch(2, 1);
  outer->addLayout(grid);

  treeWidget = make_file_tree(this, {"Image Directory", "Image Name"});
  treeWidget->setSelectionMode(QAbstractItemView::MultiSelection);
  outer->addWidget(treeWidget);

  auto* start = named(new QHBoxLayout, "horizontalLayout_2");
  label_3 = named(new QLabel("load_start_points", this), "label_3");
  lineEdit = named(new QLineEdit(this), "lineEdit");
  SaveDirBtn_2 = named(new QPushButton("Open Folder", this), "SaveDirBtn_2");
  start->addWidget(label_3);
  start->addWidget(lineEdit);
  start->addWidget(SaveDirBtn_2);
  outer->addLayout(start);

  TracingAllBtn = named(new QPushButton("Trace", this), "TracingAllBtn");
  QFont font("Times New Roman");
  font.setPointSize(11);
  font.setBold(true);
  TracingAllBtn->setFont(font);
  CancelBtn = add_run_and_cancel_row(this, outer, TracingAllBtn);
}

void BatchTraceDialog::GetSettings(QStringList& files, QString& saveFolder, QString& inputFolder,
                                   QString& startPoints) const {
  files = m_files;
  saveFolder = SaveDirEdit->text();
  inputFolder = m_inputFolder;
  startPoints = m_startPoints;
}

void BatchTraceDialog::FillFileList(const QStringList& paths) {
  m_files.clear();
  QList<QTreeWidgetItem*> rows;
  // The run reads patches as bare grid names (x_y_z.swc) inside one input
  // folder, so a file chosen directly gives its name and its folder.
  for (const QString& path : paths) {
    const QString name = file_name_of(path);
    if (suffix_of(name) != "swc") continue;
    const QString folder = QFileInfo(path).absolutePath();
    // The first accepted swc file sets the folder for the whole list; later ones add their names.
    // The test works because the name is appended after it.
    if (m_files.isEmpty()) m_inputFolder = folder;
    m_files << name;
    // Under the headers "Image Directory", "Image Name", as the list-file rows.
    rows << new QTreeWidgetItem(QStringList{folder, name});
  }
  // A second pass puts the names from lists behind the files chosen directly, whatever the order
  // of `paths`: b.txt followed by 0_0_0.swc still gives 0_0_0.swc first.
  for (const QString& path : paths) {
    if (suffix_of(file_name_of(path)) != "txt") continue;
    QStringList names;
    // A list that cannot be read is skipped and leaves m_inputFolder alone.
    if (!read_patch_list_file(path, names)) continue;
    // The names in a list are taken to lie beside it, so its folder replaces the one set so far,
    // and the last list read decides.
    m_inputFolder = QFileInfo(path).absolutePath();
    for (const QString& name : names) {
      std::cout << name.toStdString() << std::endl;
      m_files << name;
      rows << new QTreeWidgetItem(QStringList{m_inputFolder, name});
    }
  }
  treeWidget->clear();
  treeWidget->addTopLevelItems(rows);
}

void BatchTraceDialog::on_OpenImageFolderBtn_clicked() {
  const QStringList files = QFileDialog::getOpenFileNames(this, "Load Image", m_lastFolder, "SWC(*.swc);;TXT(*.txt)");
  // Remembered so that the next file dialog opens there; a cancelled dialog gives no files and
  // leaves it unchanged.
  if (!files.isEmpty()) m_lastFolder = folder_of(files.first());
  FillFileList(files);
}

void BatchTraceDialog::on_SaveDirBtn_clicked() {
  SaveDirEdit->setText(choose_save_folder(this));
}

void BatchTraceDialog::on_SaveDirBtn_2_clicked() {
  m_startPoints = QFileDialog::getOpenFileName(this, "select initial points file.", "./");
  lineEdit->setText(m_startPoints);
}

void BatchTraceDialog::on_TracingAllBtn_clicked() { accept(); }

void BatchTraceDialog::dragEnterEvent(QDragEnterEvent* event) {
  accept_uri_list_drag(event);
}

void BatchTraceDialog::dropEvent(QDropEvent* event) {
  QStringList files;
  if (!local_files_of_drop(event->mimeData()->urls(), files)) return;
  // A dropped txt list is filtered out here, unlike one chosen with the file button. If no swc
  // file remains, the empty list clears the earlier one.
  QStringList swc;
  for (const QString& file : files)
    if (suffix_of(file_name_of(file)) == "swc") swc << file;
  FillFileList(swc);
}
