#pragma once
// The dialog "Local patch generation": the TIFF images of a patch-generation
// run (files, image-list files or whole folders), the save folder, and the
// processor: the CPU, or a CUDA device with a memory limit in MB. It asks its
// owner for the CUDA devices through want_know_gpuInfo_signal and starts no
// processing itself.

#include <QDialog>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class QGroupBox;

class GaussClusterParamDialog : public QDialog {
  Q_OBJECT

public:
  explicit GaussClusterParamDialog(QWidget* parent = nullptr);

  // The images and the save folder text.
  void GetImageList(QStringList& images, QString& saveFolder) const;
  // 1 (CPU) while "CPU" is checked, 0 (GPU) while "GPU" is.
  int GetMode() const;
  // The current device and the smaller of its memory and the memory box, in
  // MB; device -1 and memory 0 when no device is listed.
  void GetDevice(int& device, qint64& memoryMB) const;
  // Lists the one image and locks the file chooser ("Select ALL" stays).
  void AddImagePath(const QString& path);
  // Asks the owner for the devices (it answers through receive_GPUInfo_slot).
  void RequestDevices();
  // For every folder chosen with "Select ALL": saveFolder/<its last component>,
  // made when missing.
  void create_output_folders(const QString& saveFolder) const;

  // Replaces the image list from chosen paths: ".tif" files, or an image-list
  // file (".txt"), which ends the scan.
  void fill_image_list(const QStringList& paths);
  // "Select ALL" with these folders chosen: every ".tif" file below them.
  void AddFolders(const QStringList& folders);

  const QStringList& ChosenFolders() const { return m_chosenFolders; }

  QLabel* label_3 = nullptr;
  QLineEdit* SaveDirlineEdit = nullptr;
  QPushButton* OpenSaveFolderBtn = nullptr;
  QLabel* label_4 = nullptr;
  QPushButton* OpenImageFolderBtn = nullptr;
  QPushButton* SelectAllBtn = nullptr;
  QTreeWidget* treeWidget = nullptr;
  QLabel* TotalLabel = nullptr;
  QGroupBox* groupBox = nullptr;
  QLabel* label = nullptr;
  QFrame* line = nullptr;
  QRadioButton* CPUBtn = nullptr;
  QRadioButton* GPUBtn = nullptr;
  QButtonGroup* buttonGroup = nullptr;
  QComboBox* GPUselectBox = nullptr;
  QSpinBox* MemspinBox = nullptr;
  QLabel* label_2 = nullptr;
  QPushButton* ConfirmBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

Q_SIGNALS:
  void want_know_gpuInfo_signal();

public Q_SLOTS:
  void receive_GPUInfo_slot(QStringList names, QStringList memories);
  void on_OpenImageFolderBtn_clicked();
  void on_SelectAllBtn_clicked();
  void on_OpenSaveFolderBtn_clicked();
  void on_GPUBtn_clicked(bool checked);
  void on_CPUBtn_clicked(bool checked);
  void on_GPUselectBox_currentIndexChanged(int index);

private:
  void setupUi();
  void ShowDeviceMemory(int index);

  QStringList m_imagePaths;
  QStringList m_chosenFolders;
  QStringList m_deviceNames;
  QStringList m_deviceMemories;
};
