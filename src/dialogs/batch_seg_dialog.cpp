/*
 * Gathers the input of one batch and hands it out through GetSettings; the Trace button just
 * accepts the dialog. The file button and a drop both end in FillFileList, which fills m_files and
 * the tree in one loop, so that they list the same files in the same order. The save folder and
 * the sizes have no member of their own: they stay in their line edits and are read when
 * GetSettings runs.
 */
#include "dialogs/batch_seg_dialog.h"

#include <iostream>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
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

BatchSegDialog::BatchSegDialog(QWidget* parent) : QDialog(parent) {
  setupUi();
  setAcceptDrops(true);
  // Links a slot named on_NAME_clicked to the child whose object name is NAME, so it has to come
  // after setupUi, and renaming a widget there cuts its slot off.
  QMetaObject::connectSlotsByName(this);
}

void BatchSegDialog::setupUi() {
  setObjectName("BatchSegDialog");
  resize(470, 304);
  setWindowTitle("Patch tracing");
  auto* outer = named(new QVBoxLayout(this), "verticalLayout");

  auto* grid = named(new QGridLayout, "gridLayout");
  label = named(new QLabel("Save directory:", this), "label");
  SaveDirEdit = named(new QLineEdit(this), "SaveDirEdit");
  SaveDirBtn = named(new QPushButton("Open Folder", this), "SaveDirBtn");
  label_4 = named(new QLabel("Image Data:", this), "label_4");
  OpenImageFolderBtn = named(new QPushButton("Open Folder", this), "OpenImageFolderBtn");
  place_save_and_image_rows(grid, label, SaveDirEdit, SaveDirBtn, label_4, OpenImageFolderBtn);
  grid->setColumnStretch(2, 1);
  outer->addLayout(grid);

  treeWidget = make_file_tree(this, {"Image Name", "Image Directory"});
  treeWidget->setSelectionMode(QAbstractItemView::MultiSelection);
  outer->addWidget(treeWidget);

  auto* sizes = named(new QGridLayout, "gridLayout_2");
  label_5 = named(new QLabel("x_range", this), "label_5");
  label_3 = named(new QLabel("y_range", this), "label_3");
  label_2 = named(new QLabel("z_range", this), "label_2");
  // The names do not follow the axis order: lineEdit_2 sits under x_range, lineEdit_3 under
  // y_range and lineEdit under z_range, and GetSettings relies on the same mapping.
  lineEdit_2 = named(new QLineEdit("512", this), "lineEdit_2");
  lineEdit_3 = named(new QLineEdit("512", this), "lineEdit_3");
  lineEdit = named(new QLineEdit("512", this), "lineEdit");
  sizes->addWidget(label_5, 0, 0);
  sizes->addWidget(label_3, 0, 1);
  sizes->addWidget(label_2, 0, 2);
  sizes->addWidget(lineEdit_2, 1, 0);
  sizes->addWidget(lineEdit_3, 1, 1);
  sizes->addWidget(lineEdit, 1, 2);
  outer->addLayout(sizes);

  SegmentAllBtn = named(new QPushButton("Trace", this), "SegmentAllBtn");
  QFont font("Arial Rounded MT Bold");
  font.setPointSize(12);
  SegmentAllBtn->setFont(font);
  CancelBtn = add_run_and_cancel_row(this, outer, SegmentAllBtn);
}

void BatchSegDialog::GetSettings(QStringList& files, QString& saveFolder, int& x, int& y, int& z) const {
  files = m_files;
  saveFolder = SaveDirEdit->text();
  x = leading_integer(lineEdit_2->text());
  y = leading_integer(lineEdit_3->text());
  z = leading_integer(lineEdit->text());
}

void BatchSegDialog::FillFileList(const QStringList& paths) {
  // The old list goes first, so `paths` without an swc file, such as the empty list of a cancelled
  // file dialog, leaves the list empty.
  m_files.clear();
  QList<QTreeWidgetItem*> rows;
  for (const QString& path : paths) {
    const QString name = file_name_of(path);
    if (suffix_of(name) != "swc") continue;
    m_files << path;
    rows << new QTreeWidgetItem(QStringList{name, path});
  }
  // clear() deletes the old items; the tree then owns the new ones.
  treeWidget->clear();
  treeWidget->addTopLevelItems(rows);
}

void BatchSegDialog::on_OpenImageFolderBtn_clicked() {
  const QStringList files = QFileDialog::getOpenFileNames(this, "Load Image", "./", "SWC(*.swc)");
  std::cout << files.size() << std::endl;
  FillFileList(files);
}

void BatchSegDialog::on_SaveDirBtn_clicked() {
  SaveDirEdit->setText(choose_save_folder(this));
}

void BatchSegDialog::on_SaveDirBtn_2_clicked() { on_SaveDirBtn_clicked(); }

void BatchSegDialog::on_SegmentAllBtn_clicked() { accept(); }

void BatchSegDialog::dragEnterEvent(QDragEnterEvent* event) {
  accept_uri_list_drag(event);
}

void BatchSegDialog::dropEvent(QDropEvent* event) {
  QStringList files;
  // A false result leaves the earlier list as it was.
  if (!local_files_of_drop(event->mimeData()->urls(), files)) return;
  FillFileList(files);
}
