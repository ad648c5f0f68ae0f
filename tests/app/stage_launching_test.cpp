// The stage slots of the window with their dialogs filled in by the test
// (through the window's dialog seam) instead of a modal wait.
#include "app/morvane.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include "app_test_support.h"
#include "busy_stage_probe.h"
#include "dialogs/batch_seg_dialog.h"
#include "dialogs/batch_trace_dialog.h"
#include "dialogs/gauss_cluster_param_dialog.h"
#include "dialogs/stage_messages.h"
#include "gui_test_support/screen_shots.h"

namespace {

// Information boxes recorded instead of shown.
struct CapturedInformation {
  // The handler captures this object's address, so the recorder must stay where it was built until
  // its destructor has put the earlier handler back.
  CapturedInformation() {
    previous = set_information_handler([this](QWidget* parent, const QString& title, const QString& text) {
      parents << parent;
      titles << title;
      texts << text;
    });
  }
  ~CapturedInformation() { set_information_handler(previous); }

  InformationHandler previous;
  // The three lists grow together, one entry for each box, until a test trims one of them by hand.
  QList<QWidget*> parents;
  QStringList titles;
  QStringList texts;
};

// Runs the stage slots without any modal wait: a test stores an answer in m_runStageDialog, calls
// the slot, then reads the status bar, the recorded boxes and the files on disk.
class StageLaunchingTest : public ::testing::Test {
protected:
  // "error.txt" and "gpu.txt" belong to the working folder: use the test's own.
  StageLaunchingTest() : previous(fs::current_path()) { fs::current_path(folder.path()); }
  // This body runs before the members are destroyed, so the process has left the temporary folder
  // by the time that folder is cleaned up.
  ~StageLaunchingTest() override { fs::current_path(previous); }

  QString path(const std::string& name) const { return QString::fromStdString(folder.file(name)); }
  QString status() const { return window.statusBar()->currentMessage(); }

  // Every patch-generation dialog gets these images and folder, in CPU mode.
  void answer_patch_dialog(const QStringList& images, const QString& save, int result = QDialog::Accepted) {
    // Captured by value because the slot calls this later, when the arguments of this function are
    // gone.
    window.m_runStageDialog = [=](QDialog& dialog) {
      auto* patch = qobject_cast<GaussClusterParamDialog*>(&dialog);
      // An unexpected dialog is recorded as a failure and then rejected, so the slot ends
      // normally. ASSERT_NE cannot be used here, as it needs a function returning void.
      EXPECT_NE(patch, nullptr);
      if (patch == nullptr) return int(QDialog::Rejected);
      // An empty list leaves the dialog's images untouched, including those it was pre-filled
      // with.
      if (!images.isEmpty()) patch->fill_image_list(images);
      patch->SaveDirlineEdit->setText(save);
      patch->CPUBtn->click();
      // The fields are filled even when the result is Rejected, so a cancel test shows that filled
      // fields are ignored.
      return result;
    };
  }
  // Makes "images/tube.tif" and an empty "gmm"; every patch-generation dialog
  // then takes the image folder by "Select ALL", saves into "gmm" and picks its
  // processor through `choose_device`.
  void answer_patch_dialog_with_image_folder(std::function<void(GaussClusterParamDialog&)> choose_device) {
    fs::create_directories(folder.file("images"));
    fs::create_directories(folder.file("gmm"));
    write_tube_stack(folder.file("images/tube.tif"));
    window.m_runStageDialog = [this, choose_device](QDialog& dialog) {
      auto* patch = qobject_cast<GaussClusterParamDialog*>(&dialog);
      EXPECT_NE(patch, nullptr);
      if (patch == nullptr) return int(QDialog::Rejected);
      // Adding a folder is not the same as filling in files: the tool bar's run then writes into a
      // subfolder named after the image folder, here gmm/images.
      patch->AddFolders({path("images")});
      patch->SaveDirlineEdit->setText(path("gmm"));
      choose_device(*patch);
      return int(QDialog::Accepted);
    };
  }
  void answer_trace_dialog(const QStringList& files, const QString& save, int result = QDialog::Accepted) {
    window.m_runStageDialog = [=](QDialog& dialog) {
      auto* batch = qobject_cast<BatchSegDialog*>(&dialog);
      EXPECT_NE(batch, nullptr);
      if (batch == nullptr) return int(QDialog::Rejected);
      batch->FillFileList(files);
      batch->SaveDirEdit->setText(save);
      // All three number fields get the same 64, so these tests cannot tell one from another.
      batch->lineEdit_2->setText("64");
      batch->lineEdit_3->setText("64");
      batch->lineEdit->setText("64");
      return result;
    };
  }

  // The window comes last and is therefore destroyed first, while the message captures are still
  // installed and the folder still exists.
  TempFolder folder;
  fs::path previous;
  CapturedInformation boxes;
  CapturedWarnings warnings;
  Morvane window;
};

TEST_F(StageLaunchingTest, PatchGenerationThenLocalTracingWriteTheirFiles) {
  // "Select ALL" on the image folder: the tool bar's run makes gmm/images and
  // writes the result there.
  answer_patch_dialog_with_image_folder([](GaussClusterParamDialog& patch) { patch.CPUBtn->click(); });
  testing::internal::CaptureStdout();
  // The slot returns only when the stage has ended, so files, boxes and status can be checked
  // directly afterwards.
  window.on_actionNeuron_Reconstruction_triggered();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("Finish done.\n"), std::string::npos);
  const fs::path clusters = folder.path() / "gmm" / "images" / "tube_GMMResult.swc";
  // Asserted because fs::file_size throws when the file is missing.
  ASSERT_TRUE(fs::exists(clusters));
  EXPECT_GT(fs::file_size(clusters), 0u);
  // 1 is the CPU route; the device test below gets 0 for the GPU.
  EXPECT_EQ(window.Pack()->m_reconMode, 1);
  EXPECT_EQ(window.Pack()->m_reconImageList, std::vector<std::string>{folder.file("images/tube.tif")});
  // The pack keeps the folder as chosen, although the result went into its images subfolder.
  EXPECT_EQ(window.Pack()->m_reconSaveFolder, folder.file("gmm"));
  EXPECT_EQ(status(), "Reconstruction completed.");
  EXPECT_EQ(boxes.titles, QStringList({"Message"}));
  EXPECT_EQ(boxes.texts, QStringList({"Patch generation done."}));
  // The box is given no parent widget, so it does not depend on the window.
  EXPECT_EQ(boxes.parents, QList<QWidget*>({nullptr}));

  fs::create_directories(folder.file("traced"));
  answer_trace_dialog({QString::fromStdString(clusters.string())}, path("traced"));
  testing::internal::CaptureStdout();
  window.on_actionSynchron_triggered();
  testing::internal::GetCapturedStdout();
  // The result's name is the input's without "_GMMResult.swc", so tube_GMMResult.swc becomes
  // Skeleton/tube.swc.
  EXPECT_TRUE(fs::exists(folder.path() / "traced" / "Skeleton" / "tube.swc"));
  EXPECT_GT(fs::file_size(folder.path() / "traced" / "Skeleton" / "tube.swc"), 0u);
  EXPECT_EQ(boxes.texts, QStringList({"Patch generation done.", "Local tracing done."}));
  EXPECT_EQ(status(), "Local tracing completed.");
  EXPECT_TRUE(warnings.texts.isEmpty());

  // The same clusters under a name without "_GMMResult.swc": not a
  // cluster-point file, so it fails with that reason and nothing is written.
  fs::copy_file(clusters, folder.path() / "gmm" / "tube_clusters.swc");
  fs::create_directories(folder.file("renamed"));
  answer_trace_dialog({path("gmm/tube_clusters.swc")}, path("renamed"));
  testing::internal::CaptureStdout();
  window.on_actionSynchron_triggered();
  const std::string traced = testing::internal::GetCapturedStdout();
  // The reason is printed with the full path, and "error.txt" below must hold the same text.
  EXPECT_NE(traced.find(folder.file("gmm/tube_clusters.swc") + " local tracing failed: not a cluster-point file\n"),
            std::string::npos)
      << traced;
  EXPECT_EQ(traced.find("no input"), std::string::npos) << traced;
  // The save folder must stay empty: the name is refused before even the Skeleton folder is made.
  EXPECT_TRUE(fs::is_empty(folder.path() / "renamed"));
  EXPECT_EQ(boxes.texts.last(),
            "Local tracing finished: 1 of 1 files failed. The reasons are on the console and in \"error.txt\".");
  EXPECT_EQ(status(), "Local tracing finished: 1 of 1 files failed.");
  // The log lies in the working folder, which is the test's own. The successful trace before added
  // no failure, so this one is the first line.
  std::ifstream log(folder.path() / "error.txt");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, folder.file("gmm/tube_clusters.swc") + " local tracing failed: not a cluster-point file");
}

// The probe holds the stage's work and runs a look at the window in the meantime. That look tries
// each way to start a second stage or to close something, and the outcome is checked after the
// stage ends.
TEST_F(StageLaunchingTest, PatchGenerationAndLocalTracingRunBehindTheBusyDialog) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  answer_patch_dialog_with_image_folder([](GaussClusterParamDialog& patch) { patch.CPUBtn->click(); });
  // Copied before m_runStageDialog is replaced by the counting wrapper below; a wrapper that
  // called the member itself would call itself without end.
  const auto answer_patch = window.m_runStageDialog;
  int dialogs = 0, folderQuestions = 0;
  // Counts how often a save folder is asked for. The empty answer lets a slot that does ask go no
  // further.
  window.m_chooseSaveFolder = [&] {
    ++folderQuestions;
    return QString();
  };
  // While a stage runs, the window paints but refuses every stage action
  // and every close request; the busy dialog cannot be closed either.
  auto look_at_waiting_window = [&](const QString& title, const QString& running, const std::string& shot) {
    // The returned function outlives this call, so the three texts are copied into it, while the
    // counters are captured by reference to show their current values.
    return [&, title, running, shot] {
      BusyRunDialog* busy = BusyStageProbe::FrontDialog();
      ASSERT_NE(busy, nullptr);
      EXPECT_EQ(busy->windowTitle(), title);
      EXPECT_TRUE(busy->findChildren<QPushButton*>().isEmpty());
      EXPECT_FALSE(busy->close());
      // close() and reject() are separate ways out of a QDialog, the second being the one the
      // Escape key takes, so both are tried.
      busy->reject();
      EXPECT_TRUE(busy->isVisible());
      EXPECT_TRUE(window.StageRunning());
      EXPECT_EQ(status(), running);
      EXPECT_FALSE(window.close());
      // Compared with the count at this moment, because the second stage starts with the first
      // one's box already recorded.
      const int boxesBefore = boxes.texts.size();
      // The busy dialog keeps the event loop running, so these slots can be reached while a stage
      // works. Each must return without a dialog, a box or a folder question.
      window.on_actionNeuron_Reconstruction_triggered();
      window.ReconstructImage_slot(path("images/tube.tif"));
      window.gaussCluster_slot();
      window.on_actionSynchron_triggered();
      window.on_actionTracing_triggered();
      window.SegmentImage_slot(path("images/tube.tif"));
      // The 1 is the dialog that started the running stage; a second stage getting through would
      // make it 2.
      EXPECT_EQ(dialogs, 1);
      EXPECT_EQ(folderQuestions, 0);
      EXPECT_EQ(boxes.texts.size(), boxesBefore);
      // More than one second, so that the label must have moved on from 0:00.
      QTest::qWait(1600);  // the elapsed time goes on while the work is held
      EXPECT_NE(busy->ElapsedLabel->text(), "Elapsed: 0:00");
      save_screen_shot(shot);
    };
  };

  window.m_runStageDialog = [&](QDialog& dialog) {
    ++dialogs;
    return answer_patch(dialog);
  };
  {
    // The probe works only inside this block, which keeps the look at patch generation away from
    // the tracing run below.
    BusyStageProbe probe(look_at_waiting_window("Patch generation", "reconstructing....", "busy_patch_generation"));
    testing::internal::CaptureStdout();
    window.on_actionNeuron_Reconstruction_triggered();
    testing::internal::GetCapturedStdout();
    // Without this check the test would pass even if the look was never run, since its
    // expectations live in the callback.
    EXPECT_TRUE(probe.Checked());
    EXPECT_EQ(probe.Held(), 1);
  }
  EXPECT_FALSE(window.StageRunning());
  // No modal dialog may be left over, or the window would stay blocked for the next stage.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(boxes.texts, QStringList({"Patch generation done."}));
  EXPECT_EQ(status(), "Reconstruction completed.");
  const fs::path clusters = folder.path() / "gmm" / "images" / "tube_GMMResult.swc";
  ASSERT_TRUE(fs::exists(clusters));

  // Set back to 0 because the look expects exactly one dialog for each run.
  dialogs = 0;
  fs::create_directories(folder.file("traced"));
  answer_trace_dialog({QString::fromStdString(clusters.string())}, path("traced"));
  // The same copy-then-wrap step as for patch generation, now around the tracing answer.
  const auto answer_trace = window.m_runStageDialog;
  window.m_runStageDialog = [&](QDialog& dialog) {
    ++dialogs;
    return answer_trace(dialog);
  };
  {
    // The dialog's title says "Patch tracing" while the status bar says "local tracing....", so
    // the two texts are checked apart.
    BusyStageProbe probe(look_at_waiting_window("Patch tracing", "local tracing....", "busy_local_tracing"));
    testing::internal::CaptureStdout();
    window.on_actionSynchron_triggered();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(probe.Checked());
    EXPECT_EQ(probe.Held(), 1);
  }
  EXPECT_FALSE(window.StageRunning());
  EXPECT_EQ(boxes.texts, QStringList({"Patch generation done.", "Local tracing done."}));
  EXPECT_EQ(status(), "Local tracing completed.");
  EXPECT_TRUE(fs::exists(folder.path() / "traced" / "Skeleton" / "tube.swc"));
}

TEST_F(StageLaunchingTest, DataListRowRunsOnTheChosenDeviceWithoutMakingOutputFolders) {
  // A device as the dialog would list it where CUDA is present; the run then
  // takes the GPU route (on the host emulator here).
  answer_patch_dialog_with_image_folder([](GaussClusterParamDialog& patch) {
    // The test supplies the device itself, so the GPU button can be chosen on a machine without
    // one. The memory limit set below stays under the 8192 listed here.
    patch.receive_GPUInfo_slot({"Card"}, {"8192"});
    patch.GPUBtn->setChecked(true);
    patch.MemspinBox->setValue(1500);
  });
  testing::internal::CaptureStdout();
  // The data list's slot takes the image's path, unlike the tool bar's action, which starts with
  // an empty dialog.
  window.ReconstructImage_slot(path("images/tube.tif"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(window.Pack()->m_reconMode, 0);
  EXPECT_EQ(window.Pack()->m_gpuIndex, 0);
  EXPECT_EQ(window.Pack()->m_gpuMemoryMB, 1500);
  // Started from a row, the run writes straight into the chosen folder. The tool bar's run with
  // the same dialog answers would make gmm/images.
  EXPECT_FALSE(fs::exists(folder.path() / "gmm" / "images"));
  const fs::path clusters = folder.path() / "gmm" / "tube_GMMResult.swc";
  ASSERT_TRUE(fs::exists(clusters));
  EXPECT_GT(fs::file_size(clusters), 0u);
  EXPECT_EQ(status(), "Reconstruction completed.");
  EXPECT_EQ(boxes.texts, QStringList({"Patch generation done."}));
}

TEST_F(StageLaunchingTest, FailedInputsAreCountedInTheClosingBoxes) {
  fs::create_directories(folder.file("gmm"));
  write_tube_stack(folder.file("good.tif"));
  write_text(folder.file("broken.tif"), "not a TIFF file");
  // The good image comes first and the broken one second. A failure is counted and does not turn
  // the whole run into an error.
  answer_patch_dialog({path("good.tif"), path("broken.tif")}, path("gmm"));
  testing::internal::CaptureStdout();
  window.on_actionNeuron_Reconstruction_triggered();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.texts[0], "Patch generation finished: 1 of 2 images failed. The reasons are on the console.");
  // The status bar says "Reconstruction" where the box says "Patch generation", but both must give
  // the same counts.
  EXPECT_EQ(status(), "Reconstruction finished: 1 of 2 images failed.");
  save_box_shot(QMessageBox::Information, "Message", boxes.texts[0], "patch_generation_failed_box");

  // Two cluster-point files that cannot be traced.
  write_text(folder.file("gmm/bad_GMMResult.swc"), "garbage\n");
  // Both names end in "_GMMResult.swc", so they pass the name check and fail later: one holds
  // garbage, the other does not exist.
  answer_trace_dialog({path("gmm/bad_GMMResult.swc"), path("gmm/gone_GMMResult.swc")}, path("out"));
  testing::internal::CaptureStdout();
  window.on_actionSynchron_triggered();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(boxes.texts.size(), 2);
  EXPECT_EQ(boxes.texts[1],
            "Local tracing finished: 2 of 2 files failed. The reasons are on the console and in \"error.txt\".");
  EXPECT_EQ(status(), "Local tracing finished: 2 of 2 files failed.");
  // The log appears in the working folder even though no file could be traced.
  EXPECT_TRUE(fs::exists(folder.path() / "error.txt"));

  // Every image failed: the status bar says so as the box does.
  answer_patch_dialog({path("broken.tif")}, path("gmm"));
  testing::internal::CaptureStdout();
  window.on_actionNeuron_Reconstruction_triggered();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(boxes.texts.last(), "Patch generation finished: 1 of 1 images failed. The reasons are on the console.");
  EXPECT_EQ(status(), "Reconstruction finished: 1 of 1 images failed.");
}

TEST_F(StageLaunchingTest, CancelledOrEmptyDialogsStartNothing) {
  write_tube_stack(folder.file("tube.tif"));
  // Kept to show that a run which does not start leaves the pack's image list alone.
  const std::vector<std::string> before = window.Pack()->m_reconImageList;

  // From a data-list row: the dialog is pre-filled; the status bar says why
  // nothing ran instead of keeping "reconstructing....".
  QStringList prefilled;
  bool chooserLocked = false;
  // Reads the dialog as the slot prepared it, then cancels. The references are fine here because
  // the slot runs while these locals exist.
  window.m_runStageDialog = [&](QDialog& dialog) {
    auto* patch = qobject_cast<GaussClusterParamDialog*>(&dialog);
    QString save;
    patch->GetImageList(prefilled, save);
    chooserLocked = !patch->OpenImageFolderBtn->isEnabled();
    return int(QDialog::Rejected);
  };
  window.ReconstructImage_slot(path("tube.tif"));
  EXPECT_EQ(prefilled, QStringList({path("tube.tif")}));
  // For a single row the folder chooser is disabled, so the run stays with that row's image.
  EXPECT_TRUE(chooserLocked);
  EXPECT_EQ(status(), "Patch generation cancelled.");
  EXPECT_TRUE(boxes.texts.isEmpty());
  // The images are there and only the save folder is empty, so the message must name the folder
  // and not the images.
  answer_patch_dialog({path("tube.tif")}, "");
  window.ReconstructImage_slot(path("tube.tif"));
  EXPECT_EQ(status(), "No save folder was chosen: patch generation did nothing.");
  EXPECT_TRUE(boxes.texts.isEmpty());

  answer_patch_dialog({path("tube.tif")}, "");  // no save folder
  // An old success message is put in place first; the check then proves that the slot replaced it
  // and did not merely leave the bar alone.
  window.statusBar()->showMessage("Reconstruction completed.");
  window.on_actionNeuron_Reconstruction_triggered();
  EXPECT_TRUE(boxes.texts.isEmpty());
  EXPECT_EQ(status(), "No save folder was chosen: patch generation did nothing.");
  // Unlike "", path("") is a real folder, so cancelling is the only reason left for doing nothing.
  answer_patch_dialog({path("tube.tif")}, path(""), QDialog::Rejected);
  window.on_actionNeuron_Reconstruction_triggered();
  EXPECT_EQ(status(), "Patch generation cancelled.");
  // The tool bar's dialog is not pre-filled, so passing no images leaves its list empty.
  answer_patch_dialog({}, path(""));  // no images
  window.on_actionNeuron_Reconstruction_triggered();
  EXPECT_EQ(boxes.texts, QStringList({"No images were chosen: patch generation did nothing."}));
  EXPECT_EQ(status(), "No images were chosen: patch generation did nothing.");
  EXPECT_EQ(window.Pack()->m_reconImageList, before);
  // The file is not an image, so filling the list with it leaves the dialog without any, although
  // the row had supplied one.
  answer_patch_dialog({path("notes.dat")}, path(""));  // the row's image taken out again
  window.ReconstructImage_slot(path("tube.tif"));
  EXPECT_EQ(status(), "No images were chosen: patch generation did nothing.");
  // The row's run added a second box with the same text. Dropping it leaves 1, so the tracing box
  // below makes the count 2.
  boxes.texts.removeLast();
  EXPECT_EQ(window.Pack()->m_reconImageList, before);

  // Local tracing: cancelled, accepted empty, accepted without a save folder.
  QSignalSpy traced(&window, &Morvane::synsperate_signal);
  answer_trace_dialog({path("x_GMMResult.swc")}, path(""), QDialog::Rejected);
  window.statusBar()->showMessage("Local tracing completed.");
  window.on_actionSynchron_triggered();
  EXPECT_EQ(status(), "Local tracing cancelled.");
  answer_trace_dialog({}, path(""));
  window.on_actionSynchron_triggered();
  EXPECT_EQ(boxes.texts.size(), 2);
  EXPECT_EQ(boxes.texts.last(), "No cluster-point files were chosen: nothing was traced.");
  EXPECT_EQ(status(), "No cluster-point files were chosen: nothing was traced.");
  // The file now exists, so the missing save folder is what stops the run.
  write_text(folder.file("x_GMMResult.swc"), "");
  answer_trace_dialog({path("x_GMMResult.swc")}, "");
  window.on_actionSynchron_triggered();
  EXPECT_EQ(status(), "No save folder was chosen: nothing was traced.");
  // The signal is not sent for any of the three attempts, so no tracing was started.
  EXPECT_EQ(traced.count(), 0);
  // A missing save folder is reported as a warning, while missing input files get an information
  // box. That is why this text is looked for here and not in boxes.
  EXPECT_EQ(warnings.texts, QStringList({"No save folder was chosen: nothing was traced."}));
  EXPECT_FALSE(fs::exists(folder.path() / "error.txt"));
}

// Compares with whatever the machine reports, so the test holds both with and without a GPU.
TEST_F(StageLaunchingTest, DeviceRequestIsAnsweredWithTheRealDevicesOnly) {
  QSignalSpy answers(&window, &Morvane::send_gpuInfo_signal);
  window.dialog_need_gpuInfo_slot();
  ASSERT_EQ(answers.count(), 1);
  const auto devices = Morvane::ListGpuDevices();
  const QStringList names = answers[0][0].toStringList();
  const QStringList memories = answers[0][1].toStringList();
  // Asserted because the loop below indexes all three lists by the same position.
  ASSERT_EQ(names.size(), static_cast<int>(devices.size()));
  ASSERT_EQ(memories.size(), names.size());
  for (int i = 0; i < names.size(); ++i) EXPECT_EQ(memories[i], QString::number(devices[i].second));

  // The dialog the window opens learns the devices before it is shown.
  int mode = -1;
  // The mode is read inside the answer, at the point where the user would first see the dialog, so
  // the devices must have arrived by then.
  window.m_runStageDialog = [&](QDialog& dialog) {
    mode = qobject_cast<GaussClusterParamDialog*>(&dialog)->GetMode();
    return int(QDialog::Rejected);
  };
  window.on_actionNeuron_Reconstruction_triggered();
  // Without devices the dialog falls back to 1, the CPU; with at least one it starts at 0, the
  // GPU.
  EXPECT_EQ(mode, devices.empty() ? 1 : 0);
}

TEST_F(StageLaunchingTest, FineTuningStartsOnlyAnExecutableFileFromTheSettings) {
  // Must come before the QSettings object is made, as setPath does not affect existing ones. It
  // keeps the test away from the user's own settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
  QSettings settings("Quillmoss", "Quillmoss");
  const QString marker = path("started");
  // The script leaves a file behind, which is how the test learns whether the program was really
  // started.
  write_text(folder.file("tune.sh"), "#!/bin/sh\necho started > '" + marker.toStdString() + "'\n");
  write_text(folder.file("plain.sh"), "#!/bin/sh\n");
  fs::permissions(folder.file("tune.sh"), fs::perms::owner_all);
  // A readable script without execute permission: it exists, but must be refused.
  fs::permissions(folder.file("plain.sh"), fs::perms::owner_read | fs::perms::owner_write);

  // Five values that must not start anything: nothing set, a missing file, a folder, a file that
  // is not executable, and a command line. The last would create the marker if a shell ran it, but
  // the whole text is taken as one file name.
  for (const QString& value : {QString(), path("missing"), path(""), path("plain.sh"),
                               path("tune.sh") + " --flag; touch " + path("started")}) {
    settings.setValue("fineTuneProgram", value);
    // Writes the value out at once, so that a settings object made by the window reads the new
    // one.
    settings.sync();
    window.on_actionFine_tune_Module_triggered();
  }
  // One warning for each of the five values.
  EXPECT_EQ(warnings.texts.size(), 5);
  // A program started by mistake would run on its own, so it gets a moment to create the marker
  // before the check.
  QTest::qWait(100);
  EXPECT_FALSE(QFile::exists(marker));

  settings.setValue("fineTuneProgram", path("tune.sh"));
  settings.sync();
  window.on_actionFine_tune_Module_triggered();
  // Still 5: a valid program starts without a warning.
  EXPECT_EQ(warnings.texts.size(), 5);
  QElapsedTimer timer;
  // The slot does not wait for the program, so the test polls for the marker, for up to 20 seconds
  // on a slow machine, and goes on as soon as it appears.
  timer.start();
  while (!QFile::exists(marker) && timer.elapsed() < 20000) QTest::qWait(50);
  EXPECT_TRUE(QFile::exists(marker));
}

} // namespace
