/*
 * Builds the dialog's widgets in code and collects the choices its owner reads once the dialog is
 * accepted. A file chooser, a folder choice or a single given path ends in fill_image_list, which
 * rewrites m_imagePaths and the tree together, so the two stay in step. Device data takes a round
 * trip: a signal asks for it, receive_GPUInfo_slot stores the names and memories, and filling the
 * combo box then sets the memory box. The stored memories, not the combo box's text, decide
 * whether an index stands for a real device.
 */
#include "dialogs/gauss_cluster_param_dialog.h"

#include <algorithm>
#include <iostream>

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "dialogs/batch_dialog_form.h"
#include "dialogs/path_list_files.h"
#include "dialogs/user_messages.h"

GaussClusterParamDialog::GaussClusterParamDialog(QWidget* parent) : QDialog(parent) {
  setupUi();
  OpenImageFolderBtn->setEnabled(true);
  // Matches child object names to the on_<name>_<signal> slots, so it has to follow setupUi.
  // Renaming a widget without its slot silently drops the connection.
  QMetaObject::connectSlotsByName(this);
}

void GaussClusterParamDialog::setupUi() {
  setObjectName("GaussClusterParamDialog");
  resize(535, 459);
  setWindowTitle("Local patch generation");
  auto* outer = named(new QVBoxLayout(this), "verticalLayout");

  auto* grid = named(new QGridLayout, "gridLayout");
  label_3 = named(new QLabel("Save Directory:", this), "label_3");
  SaveDirlineEdit = named(new QLineEdit(this), "SaveDirlineEdit");
  OpenSaveFolderBtn = named(new QPushButton("Open Folder", this), "OpenSaveFolderBtn");
  label_4 = named(new QLabel("Image Data:", this), "label_4");
  OpenImageFolderBtn = named(new QPushButton("Open Folder", this), "OpenImageFolderBtn");
  SelectAllBtn = named(new QPushButton("Select ALL", this), "SelectAllBtn");
  place_save_and_image_rows(grid, label_3, SaveDirlineEdit, OpenSaveFolderBtn, label_4, OpenImageFolderBtn);
  // The save field spans the two button columns and takes the dialog's spare
  // width; "Select ALL" keeps its own size with the stretch beside it.
  grid->addWidget(SelectAllBtn, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(2, 1);
  outer->addLayout(grid);

  treeWidget = make_file_tree(this, {"Image Name", "Image Directory"});
  outer->addWidget(treeWidget);
  TotalLabel = named(new QLabel("Total:", this), "TotalLabel");
  outer->addWidget(TotalLabel);

  groupBox = named(new QGroupBox(this), "groupBox");
  auto* deviceRow = named(new QGridLayout(groupBox), "gridLayout_2");
  label = named(new QLabel(QString::fromUtf8("Device\xEF\xBC\x9A"), groupBox), "label");
  line = named(new QFrame(groupBox), "line");
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  CPUBtn = named(new QRadioButton("CPU", groupBox), "CPUBtn");
  GPUBtn = named(new QRadioButton("GPU", groupBox), "GPUBtn");
  // Checking the button in code emits no clicked signal, so no device request goes out here. The
  // device and memory boxes stay disabled until the devices arrive.
  GPUBtn->setChecked(true);
  buttonGroup = named(new QButtonGroup(this), "buttonGroup");
  buttonGroup->setExclusive(true);
  // These ids differ from the values of GetMode: here GPU is 1 and CPU 2, there GPU is 0 and CPU
  // 1.
  buttonGroup->addButton(GPUBtn, 1);
  buttonGroup->addButton(CPUBtn, 2);
  GPUselectBox = named(new QComboBox(groupBox), "GPUselectBox");
  GPUselectBox->setMinimumWidth(165);
  GPUselectBox->setEnabled(false);
  MemspinBox = named(new QSpinBox(groupBox), "MemspinBox");
  // A starting range only: ShowDeviceMemory replaces the maximum with the memory of the current
  // device.
  MemspinBox->setRange(100, 50000);
  MemspinBox->setSingleStep(100);
  MemspinBox->setValue(100);
  MemspinBox->setEnabled(false);
  label_2 = named(new QLabel("MB", groupBox), "label_2");
  int column = 0;
  // The list order is the column order. After the seven widgets column is 7, an empty column whose
  // stretch keeps the row packed to the left.
  for (QWidget* widget : std::initializer_list<QWidget*>{label, line, CPUBtn, GPUBtn, GPUselectBox, MemspinBox, label_2})
    deviceRow->addWidget(widget, 0, column++);
  deviceRow->setColumnStretch(column, 1);
  outer->addWidget(groupBox);

  ConfirmBtn = named(new QPushButton("Confirm", this), "ConfirmBtn");
  CancelBtn = add_run_and_cancel_row(this, outer, ConfirmBtn);
  // Accepts without looking at the image list or the save folder, so the caller must be ready for
  // either to be empty.
  connect(ConfirmBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void GaussClusterParamDialog::GetImageList(QStringList& images, QString& saveFolder) const {
  images = m_imagePaths;
  saveFolder = SaveDirlineEdit->text();
}

int GaussClusterParamDialog::GetMode() const { return CPUBtn->isChecked() ? 1 : 0; }

void GaussClusterParamDialog::GetDevice(int& device, qint64& memoryMB) const {
  const int index = GPUselectBox->currentIndex();
  // Checked against the memories because the "no gpu" entry has index 0 while m_deviceMemories is
  // empty: 0 >= 0 holds and the device is -1.
  if (index < 0 || index >= m_deviceMemories.size()) {
    device = -1;
    memoryMB = 0;
    return;
  }
  device = index;
  // With a device memory of "8192" and 4096 in the box the limit is 4096. Text that is not a
  // number converts to 0, which then wins.
  memoryMB = std::min<qint64>(m_deviceMemories[index].toLongLong(), MemspinBox->value());
}

void GaussClusterParamDialog::AddImagePath(const QString& path) {
  fill_image_list({path});
  // Nothing in the dialog enables the button again, so the lock lasts as long as the dialog.
  OpenImageFolderBtn->setEnabled(false);
}

void GaussClusterParamDialog::RequestDevices() { Q_EMIT want_know_gpuInfo_signal(); }

// Folders that share a last component share one output folder: "/a/s1" and "/b/s1" both give
// saveFolder/s1.
void GaussClusterParamDialog::create_output_folders(const QString& saveFolder) const {
  for (const QString& folder : m_chosenFolders) {
    const std::vector<std::string> pieces = split_string(folder.toStdString(), '/');
    if (pieces.empty()) continue;
    const QString target = saveFolder + "/" + QString::fromStdString(pieces.back());
    // mkdir makes one level only, so saveFolder itself must already exist. Its result is not
    // checked.
    if (!QDir(target).exists()) QDir().mkdir(target);
  }
}

void GaussClusterParamDialog::fill_image_list(const QStringList& paths) {
  // The old list goes first, so an empty paths leaves no images and "Total: 0 ".
  m_imagePaths.clear();
  QList<QTreeWidgetItem*> rows;
  for (const QString& path : paths) {
    const QString name = file_name_of(path);
    const QString suffix = suffix_of(name);
    if (suffix == "tif") {
      m_imagePaths << path;
      rows << new QTreeWidgetItem(QStringList{name, path});
    } else if (suffix == "txt") {
      // Images of a list file are stored as prefix + name with nothing put between them, so the
      // prefix must bring its own separator: "/data/" and "a.tif" give "/data/a.tif". Their rows
      // show the prefix in the second column, where a directly chosen file shows its full path.
      QString prefix;
      QStringList names;
      if (!read_image_list_file(path, prefix, names)) {
        // A list that cannot be read adds nothing; the user is told which.
        std::cout << path.toStdString() << " open failed." << std::endl;
        show_warning(this, "Message", path + " open failed.");
        // Leaves the loop but not the method, so images taken before the unreadable list are still
        // shown and counted.
        break;
      }
      for (const QString& image : names) {
        m_imagePaths << prefix + image;
        rows << new QTreeWidgetItem(QStringList{image, prefix});
      }
      // For a.tif, list.txt, b.tif the result is a.tif and the images of the list; b.tif is never
      // looked at.
      break;
    }
  }
  treeWidget->clear();
  // The tree takes ownership of the rows here.
  treeWidget->addTopLevelItems(rows);
  TotalLabel->setText(QString("Total: %1 ").arg(rows.size()));
}

void GaussClusterParamDialog::AddFolders(const QStringList& folders) {
  QStringList files;
  for (const QString& folder : folders) {
    // A trailing separator must not double the one the walk adds.
    QString root = folder;
    while (root.size() > 1 && root.endsWith('/')) root.chop(1);
    collect_files_recursive(root, files);
    m_chosenFolders << folder;
  }
  QStringList images;
  // Filtering before fill_image_list also keeps out ".txt" files found in the folders, which would
  // otherwise be read as image lists and end the scan.
  for (const QString& file : files)
    if (suffix_of(file_name_of(file)) == "tif") images << file;
  std::cout << folders.size() << std::endl;
  fill_image_list(images);
}

// The two lists run in parallel: memories[i] is the memory in MB of names[i].
void GaussClusterParamDialog::receive_GPUInfo_slot(QStringList names, QStringList memories) {
  if (names.isEmpty()) {
    // No CUDA device: the CPU is the only choice.
    m_deviceNames.clear();
    // Emptied before "no gpu" is added, because the first item of an empty combo box becomes
    // current and notifies ShowDeviceMemory with index 0, which must find no memory there.
    m_deviceMemories.clear();
    GPUselectBox->clear();
    GPUselectBox->addItem("no gpu");
    GPUselectBox->setEnabled(false);
    MemspinBox->setEnabled(false);
    // setChecked emits no clicked signal, so on_CPUBtn_clicked does not run; that is why the boxes
    // are disabled by hand above.
    CPUBtn->setChecked(true);
    GPUBtn->setEnabled(false);
    return;
  }
  m_deviceNames = names;
  // Stored before the combo box is refilled, since its index notification reads these memories.
  m_deviceMemories = memories;
  GPUBtn->setEnabled(true);
  // The answer may come while CPU is checked; the boxes are then filled but stay disabled.
  GPUselectBox->setEnabled(GPUBtn->isChecked());
  MemspinBox->setEnabled(GPUBtn->isChecked());
  GPUselectBox->clear();
  GPUselectBox->addItems(names);
  ShowDeviceMemory(GPUselectBox->currentIndex());
}

void GaussClusterParamDialog::on_OpenImageFolderBtn_clicked() {
  const QStringList files = QFileDialog::getOpenFileNames(this, "Load Image", "./", "TIF(*.tif);;TXT(*.txt)");
  std::cout << files.size() << std::endl;
  fill_image_list(files);
}

void GaussClusterParamDialog::on_SelectAllBtn_clicked() {
  QFileDialog chooser(this);
  // The findChild calls below need Qt's own dialog: a native one has no such child views.
  // Directory mode alone allows one folder, and the extended selection on both views is what lets
  // the user mark several.
  chooser.setOption(QFileDialog::DontUseNativeDialog, true);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  chooser.setFileMode(QFileDialog::Directory);
  if (auto* list = chooser.findChild<QListView*>("listView"))
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  if (auto* tree = chooser.findChild<QTreeView*>())
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QStringList folders;
  if (chooser.exec() == QDialog::Accepted) folders = chooser.selectedFiles();
  AddFolders(folders);
}

void GaussClusterParamDialog::on_OpenSaveFolderBtn_clicked() {
  SaveDirlineEdit->setText(choose_save_folder(this));
}

void GaussClusterParamDialog::on_GPUBtn_clicked(bool checked) {
  GPUselectBox->setEnabled(checked);
  MemspinBox->setEnabled(checked);
  if (checked)
    Q_EMIT want_know_gpuInfo_signal();
  else
    GPUselectBox->clear();
}

void GaussClusterParamDialog::on_CPUBtn_clicked(bool checked) {
  if (!checked) return;
  // An empty combo box has index -1, so GetDevice reports no device while the CPU is chosen. The
  // stored memories are kept.
  GPUselectBox->clear();
  GPUselectBox->setEnabled(false);
  MemspinBox->setEnabled(false);
}

void GaussClusterParamDialog::on_GPUselectBox_currentIndexChanged(int index) { ShowDeviceMemory(index); }

void GaussClusterParamDialog::ShowDeviceMemory(int index) {
  if (index < 0 || index >= m_deviceMemories.size()) return;
  const int memory = m_deviceMemories[index].toInt();
  // The maximum goes first, or setValue would be clipped to the previous device: after one of 8192
  // MB, a device of 24576 MB would still show 8192.
  MemspinBox->setMaximum(memory);
  MemspinBox->setValue(memory);
}
