/*
 * Tests how the dialog collects images from chosen files, list files and folders, and how it
 * settles on a GPU or the CPU. Images enter through fill_image_list, AddFolders or AddImagePath
 * and are read back with GetImageList, the tree rows and the total label. Device data arrives by a
 * handshake: the dialog emits a request and waits for receive_GPUInfo_slot, so a test that needs
 * an answer connects one before it calls RequestDevices or clicks the GPU button. The last test
 * checks the layout of the save field.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "dialogs/gauss_cluster_param_dialog.h"
#include "stage_dialog_fixtures.h"

using namespace stage_fixtures;

namespace {

// Answers the dialog's device request as the main window does.
void answer_devices(GaussClusterParamDialog& dialog, const QStringList& names, const QStringList& memories) {
  // The lists are captured by value because this function has returned by the time the signal
  // fires. With the dialog as context object, the connection ends with it, which keeps the
  // captured reference valid. The call is direct, so the devices are in place when the request
  // returns.
  QObject::connect(&dialog, &GaussClusterParamDialog::want_know_gpuInfo_signal, &dialog,
                   [&dialog, names, memories] { dialog.receive_GPUInfo_slot(names, memories); });
}

} // namespace

TEST(GaussClusterParamDialog, FileSelectionListsTifsAndTheImagesOfTheFirstListFile) {
  TempFolder tmp;
  const QString x = tmp.touch("a/x.tif");
  // The first line names the folder; the names after it are separated by blanks or line ends, and
  // empty lines are skipped.
  const QString list = tmp.touch("a/y.txt", "D:/img/\ns1.tif  s2.tif\n\ns3.tif\n");
  const QString z = tmp.touch("a/z.tif");
  GaussClusterParamDialog dialog;
  // The list file ends the selection, so z.tif after it is not taken. The .TIF and .md files are
  // skipped, which leaves x.tif plus three listed names, four in all.
  dialog.fill_image_list({x, tmp.touch("a/stack.TIF"), tmp.touch("a/notes.md"), list, z});

  QStringList images;
  QString folder;
  dialog.GetImageList(images, folder);
  EXPECT_EQ(images, QStringList({x, "D:/img/s1.tif", "D:/img/s2.tif", "D:/img/s3.tif"}));
  // The folder output is not derived from the images; it stays empty although images were found.
  EXPECT_TRUE(folder.isEmpty());
  const QList<QStringList> rows = rows_of(*dialog.treeWidget);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0], QStringList({"x.tif", x}));
  // A listed image shows the folder line exactly as written, whereas a directly chosen file shows
  // its full path.
  EXPECT_EQ(rows[1], QStringList({"s1.tif", "D:/img/"}));
  EXPECT_EQ(rows[3], QStringList({"s3.tif", "D:/img/"}));
  EXPECT_EQ(dialog.TotalLabel->text(), "Total: 4 ");

  // A new selection replaces the old one; an empty one empties the list.
  dialog.fill_image_list({});
  dialog.GetImageList(images, folder);
  EXPECT_TRUE(images.isEmpty());
  EXPECT_EQ(dialog.treeWidget->topLevelItemCount(), 0);
  EXPECT_EQ(dialog.TotalLabel->text(), "Total: 0 ");
}

TEST(GaussClusterParamDialog, UnreadableListFileIsReportedAndAddsNothing) {
  TempFolder tmp;
  const QString x = tmp.touch("x.tif");
  const QString missing = tmp.folder() + "/missing.txt";
  RecordedWarnings warnings;
  GaussClusterParamDialog dialog;
  testing::internal::CaptureStdout();
  dialog.fill_image_list({x, missing});
  // The failure is reported twice, on stdout and as a warning, and each report contains the path.
  EXPECT_NE(testing::internal::GetCapturedStdout().find((missing + " open failed.").toStdString()),
            std::string::npos);
  ASSERT_EQ(warnings.texts.size(), 1);
  EXPECT_TRUE(warnings.texts[0].contains(missing));
  QStringList images;
  QString folder;
  dialog.GetImageList(images, folder);
  // The image read before the failing list is kept.
  EXPECT_EQ(images, QStringList({x}));
  EXPECT_EQ(dialog.TotalLabel->text(), "Total: 1 ");
}

TEST(GaussClusterParamDialog, FolderWalkFindsTifsRecursivelyAndMakesOneOutputFolderPerChoice) {
  TempFolder tmp;
  const QString a1 = tmp.touch("data/brainA/a1.tif");
  const QString a2 = tmp.touch("data/brainA/deep/er/a2.tif");
  // A name with a leading dot counts as an image here. The .TIF file is skipped, and a list file
  // found during the walk is not read.
  const QString hidden = tmp.touch("data/brainA/.h.tif");
  tmp.touch("data/brainA/upper.TIF");
  tmp.touch("data/brainA/list.txt", "D:/img/\nnever.tif\n");
  const QString b1 = tmp.touch("data/brainB/b1.tif");
  tmp.folder("data/brainB/empty");

  GaussClusterParamDialog dialog;
  // The trailing slash on the second folder must neither double up in the image paths nor spoil
  // the output folder's name.
  dialog.AddFolders({tmp.folder("data/brainA"), tmp.folder("data/brainB") + "/"});
  QStringList images;
  QString folder;
  dialog.GetImageList(images, folder);
  // Both lists are sorted before comparing, so the test does not depend on the order in which the
  // walk meets the files.
  QStringList sorted = images;
  sorted.sort();
  QStringList expected{a1, a2, hidden, b1};
  expected.sort();
  EXPECT_EQ(sorted, expected);  // exact paths: joined with "/", never doubled
  for (const QString& image : images) EXPECT_FALSE(image.contains('\\'));
  EXPECT_EQ(dialog.TotalLabel->text(), "Total: 4 ");
  EXPECT_EQ(dialog.ChosenFolders().size(), 2);

  const QString save = tmp.folder("out");
  dialog.create_output_folders(save);
  dialog.create_output_folders(save);  // existing folders are kept
  EXPECT_TRUE(QDir(save + "/brainA").exists());
  EXPECT_TRUE(QDir(save + "/brainB").exists());
  // Subfolders such as "deep" and "empty" get no output folder; only the two chosen folders do.
  EXPECT_EQ(QDir(save).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

  // A cancelled choice empties the list and adds no folder.
  dialog.AddFolders({});
  dialog.GetImageList(images, folder);
  EXPECT_TRUE(images.isEmpty());
  // The chosen folders are kept apart from the image list, so they survive when the list is
  // emptied.
  EXPECT_EQ(dialog.ChosenFolders().size(), 2);
}

TEST(GaussClusterParamDialog, DeviceListSetsTheMemoryBoxAndTheLimitIsTheSmallerValue) {
  GaussClusterParamDialog dialog;
  answer_devices(dialog, {"Card A", "Card B"}, {"8192", "24576"});
  dialog.RequestDevices();
  ASSERT_EQ(dialog.GPUselectBox->count(), 2);
  EXPECT_EQ(dialog.GPUselectBox->itemText(1), "Card B");
  EXPECT_TRUE(dialog.GPUselectBox->isEnabled());
  EXPECT_TRUE(dialog.MemspinBox->isEnabled());
  EXPECT_EQ(dialog.MemspinBox->maximum(), 8192);
  EXPECT_EQ(dialog.MemspinBox->value(), 8192);

  // Choosing another card resets both the maximum and the value to that card's memory, so a limit
  // has to be entered after the card is chosen.
  dialog.GPUselectBox->setCurrentIndex(1);
  EXPECT_EQ(dialog.MemspinBox->maximum(), 24576);
  EXPECT_EQ(dialog.MemspinBox->value(), 24576);
  dialog.MemspinBox->setValue(4000);
  // -2 is neither a device index nor the -1 that stands for no device, so an output left unwritten
  // would show.
  int device = -2;
  qint64 memory = -2;
  dialog.GetDevice(device, memory);
  EXPECT_EQ(device, 1);
  // The smaller of the entered 4000 and the card's 24576 is returned.
  EXPECT_EQ(memory, 4000);
  EXPECT_EQ(dialog.GetMode(), 0);

  // A device larger than the box's normal range keeps its own limit.
  dialog.receive_GPUInfo_slot({"Huge"}, {"81920"});
  dialog.GetDevice(device, memory);
  EXPECT_EQ(device, 0);
  // QSpinBox cuts a value down to its maximum, so 81920 comes back only if the maximum was raised
  // first.
  EXPECT_EQ(memory, 81920);
}

TEST(GaussClusterParamDialog, CpuAndGpuButtonsAreExclusiveAndSwitchTheDeviceControls) {
  GaussClusterParamDialog dialog;
  answer_devices(dialog, {"Card A"}, {"8192"});
  // The GPU button is checked from the start, and clicking it still requests the devices.
  dialog.GPUBtn->click();
  EXPECT_EQ(dialog.GetMode(), 0);
  EXPECT_TRUE(dialog.GPUselectBox->isEnabled());
  EXPECT_TRUE(dialog.MemspinBox->isEnabled());
  EXPECT_EQ(dialog.GPUselectBox->count(), 1);

  dialog.CPUBtn->click();
  EXPECT_EQ(dialog.GetMode(), 1);
  EXPECT_FALSE(dialog.GPUBtn->isChecked());
  EXPECT_FALSE(dialog.GPUselectBox->isEnabled());
  EXPECT_FALSE(dialog.MemspinBox->isEnabled());
  // Choosing the CPU empties the device box, so going back to the GPU needs a fresh request.
  EXPECT_EQ(dialog.GPUselectBox->count(), 0);

  dialog.GPUBtn->click();  // asks again and lists the device
  EXPECT_EQ(dialog.GetMode(), 0);
  EXPECT_EQ(dialog.GPUselectBox->count(), 1);
  EXPECT_EQ(dialog.MemspinBox->value(), 8192);
}

TEST(GaussClusterParamDialog, WithoutCudaDevicesOnlyTheCpuCanBeChosen) {
  GaussClusterParamDialog dialog;
  answer_devices(dialog, {}, {});
  EXPECT_EQ(dialog.GetMode(), 0);  // "GPU" is checked until the devices are known
  dialog.RequestDevices();
  // The single entry is a placeholder and not a device, so the count of the box must not be used
  // as the number of GPUs; GetDevice gives -1 and 0 here.
  ASSERT_EQ(dialog.GPUselectBox->count(), 1);
  EXPECT_EQ(dialog.GPUselectBox->itemText(0), "no gpu");
  EXPECT_FALSE(dialog.MemspinBox->isEnabled());
  EXPECT_FALSE(dialog.GPUBtn->isEnabled());
  EXPECT_TRUE(dialog.CPUBtn->isChecked());
  EXPECT_EQ(dialog.GetMode(), 1);
  int device = 0;
  // Both outputs start away from the expected -1 and 0, so leaving them unchanged would fail the
  // test.
  qint64 memory = 1;
  dialog.GetDevice(device, memory);
  EXPECT_EQ(device, -1);
  EXPECT_EQ(memory, 0);
}

TEST(GaussClusterParamDialog, PrefilledImageLocksTheFileChooserAndButtonsCloseTheDialog) {
  TempFolder tmp;
  const QString image = tmp.touch("one.tif");
  GaussClusterParamDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Local patch generation");
  EXPECT_TRUE(dialog.OpenImageFolderBtn->isEnabled());
  dialog.AddImagePath(image);
  // Only the file chooser is locked; the folder choice stays available.
  EXPECT_FALSE(dialog.OpenImageFolderBtn->isEnabled());
  EXPECT_TRUE(dialog.SelectAllBtn->isEnabled());
  EXPECT_EQ(dialog.TotalLabel->text(), "Total: 1 ");

  dialog.ConfirmBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  dialog.CancelBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// The save field spans both columns of the image row's buttons, reaches its
// own "Open Folder" button and takes the width the dialog gains.
TEST(GaussClusterParamDialog, SaveFieldSpansTheImageRowAndGrowsWithTheDialog) {
  GaussClusterParamDialog dialog;
  dialog.show();
  // Widget positions are meaningful only after the layout has run, so pending events are handled
  // before any geometry is read, and again after the resize.
  QApplication::processEvents();
  const QLineEdit* field = dialog.SaveDirlineEdit;
  const int imageRowRight = dialog.SelectAllBtn->geometry().right();
  EXPECT_LE(field->geometry().left(), dialog.OpenImageFolderBtn->geometry().left());
  EXPECT_GE(field->geometry().right(), imageRowRight);
  EXPECT_LT(dialog.OpenSaveFolderBtn->geometry().left() - field->geometry().right(), 20);

  const int before = field->width();
  dialog.resize(dialog.width() + 200, dialog.height());
  QApplication::processEvents();
  // All 200 added pixels go to the field. If a button shared in the stretch, the field would gain
  // less and the button would exceed its size hint.
  EXPECT_EQ(field->width(), before + 200);
  EXPECT_EQ(dialog.SelectAllBtn->width(), dialog.SelectAllBtn->sizeHint().width());
}
