// The slots that start the stages: patch generation (from the tool bar or a
// data-list row), local tracing of a batch of cluster-point files, long-range
// tracing, segmentation of a row and the external fine-tuning program. Each
// stage runs on a worker thread behind a busy dialog, one at a time, and every
// way an action ends is told in the status bar (and in a box where the stage
// has one).
#include "app/morvane.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <limits>
#include <memory>

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStatusBar>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/gauss_cluster_class.h"
#include "app/gpu_device_list.h"
#include "app/long_range_outcome.h"
#include "dialogs/batch_seg_dialog.h"
#include "dialogs/batch_trace_dialog.h"
#include "dialogs/busy_run_dialog.h"
#include "dialogs/gauss_cluster_param_dialog.h"
#include "dialogs/local_tracing_batch.h"
#include "dialogs/stage_messages.h"
#include "dialogs/user_messages.h"
#include "pipeline/pipe_line.h"
#ifdef QUILLMOSS_WITH_SEGMENTATION
#include "segmentation/weak_segment.h"
#endif

namespace {

const char* const kNoImages = "No images were chosen: patch generation did nothing.";
const char* const kNoSaveFolder = "No save folder was chosen: patch generation did nothing.";
const char* const kNoDevice = "No CUDA device was chosen: patch generation did nothing.";
const char* const kNoPatchFiles = "No patch files were chosen: nothing was traced.";
const char* const kNothingTracedNoFolder = "No save folder was chosen: nothing was traced.";

// A flag that is up for as long as this lives, however the scope ends (or
// the window would refuse every later stage).
class RaisedWhileAlive {
public:
  explicit RaisedWhileAlive(bool& flag) : m_flag(flag) { m_flag = true; }
  ~RaisedWhileAlive() { m_flag = false; }
  RaisedWhileAlive(const RaisedWhileAlive&) = delete;
  RaisedWhileAlive& operator=(const RaisedWhileAlive&) = delete;

private:
  bool& m_flag;
};

int run_stage_dialog(const Morvane& window, QDialog& dialog) {
  return window.m_runStageDialog ? window.m_runStageDialog(dialog) : dialog.exec();
}

// The patch-generation dialog; on acceptance with images and a save folder
// the pack receives the settings and the run starts. Returns what happened
// when nothing was run (empty once the run has started).
QString open_patch_generation(Morvane& window, const QString& path, bool makeOutputFolders) {
  GaussClusterParamDialog dialog(&window);
  QObject::connect(&dialog, &GaussClusterParamDialog::want_know_gpuInfo_signal, &window,
                   &Morvane::dialog_need_gpuInfo_slot);
  QObject::connect(&window, &Morvane::send_gpuInfo_signal, &dialog, &GaussClusterParamDialog::receive_GPUInfo_slot);
  // Knowing the devices up front lets the dialog offer only what can run.
  dialog.RequestDevices();
  if (!path.isEmpty()) dialog.AddImagePath(path);
  if (run_stage_dialog(window, dialog) != QDialog::Accepted) return "Patch generation cancelled.";

  QStringList images;
  QString folder;
  dialog.GetImageList(images, folder);
  const int mode = dialog.GetMode();
  int device = -1;
  qint64 memoryMB = 0;
  if (mode == 0) dialog.GetDevice(device, memoryMB);
  if (images.isEmpty()) {
    show_information(nullptr, "Message", kNoImages);
    return kNoImages;
  }
  if (folder.isEmpty()) return kNoSaveFolder;
  if (mode == 0 && device < 0) {
    show_warning(&window, "Message", kNoDevice);
    return kNoDevice;
  }
  if (makeOutputFolders) dialog.create_output_folders(folder);

  ParamPack& pack = *window.Pack();
  pack.m_reconImageList.clear();
  for (const QString& image : images) pack.m_reconImageList.push_back(image.toStdString());
  pack.m_reconMode = mode;
  pack.m_reconSaveFolder = folder.toStdString();
  if (mode == 0) {
    pack.m_gpuIndex = device;
    pack.m_gpuMemoryMB = static_cast<int>(std::min<qint64>(memoryMB, std::numeric_limits<int>::max()));
  }
  Q_EMIT window.gaussCluster_signal();
  return QString();
}

} // namespace

std::vector<std::pair<std::string, int>> Morvane::ListGpuDevices() { return list_gpu_devices(cuda_backend()); }

void Morvane::dialog_need_gpuInfo_slot() {
  QStringList names, memories;
  for (const auto& [name, memoryMB] : ListGpuDevices()) {
    names << QString::fromStdString(name);
    memories << QString::number(memoryMB);
  }
  Q_EMIT send_gpuInfo_signal(names, memories);
}

std::exception_ptr Morvane::RunStageWork(const QString& title, const QString& text, std::function<void()> work) {
  const RaisedWhileAlive running(m_stageRunning);
  return run_behind_busy_dialog(this, title, text, std::move(work));
}

void Morvane::ReconstructImage_slot(QString path) {
  if (m_stageRunning) return;
  // "reconstructing...." must not outlive a dialog that started nothing.
  statusBar()->showMessage("reconstructing....");
  QString outcome = "Patch generation failed.";
  run_guarded(this, [&] { outcome = open_patch_generation(*this, path, false); });
  if (!outcome.isEmpty()) statusBar()->showMessage(outcome);
}

void Morvane::on_actionNeuron_Reconstruction_triggered() {
  if (m_stageRunning) return;
  QString outcome = "Patch generation failed.";
  run_guarded(this, [&] { outcome = open_patch_generation(*this, QString(), true); });
  if (!outcome.isEmpty()) statusBar()->showMessage(outcome);
}

void Morvane::gaussCluster_slot() {
  if (m_stageRunning) return;
  const bool ended = run_guarded(this, [&] {
    const ParamPack& pack = *m_paramPack;
    if (pack.m_reconImageList.empty()) {
      statusBar()->showMessage(kNoImages);
      show_information(nullptr, "Message", kNoImages);
      return;
    }
    // The worker gets its settings here and touches nothing of the window.
    auto cluster = std::make_shared<GaussClusterClass>();
    cluster->set_image_paths(pack.m_reconImageList);
    cluster->set_save_dir(pack.m_reconSaveFolder);
    cluster->set_mode(pack.m_reconMode);
    cluster->m_gpuIndex = pack.m_gpuIndex;
    cluster->m_gpuMemoryMB = pack.m_gpuMemoryMB;
    cluster->m_maxGpuMemoryGB = static_cast<double>(pack.m_gpuMemoryMB / 1024);
    const int total = static_cast<int>(pack.m_reconImageList.size());
    // Also from the tool bar: a previous stage's text must not stand while this one runs.
    statusBar()->showMessage("reconstructing....");
    const std::exception_ptr failure = RunStageWork("Patch generation", "Clustering the images into patches...",
                                                    [cluster] { cluster->run(); });
    if (failure) std::rethrow_exception(failure);
    std::cout << "Finish done." << std::endl;
    const int failed = cluster->m_failedImageCount;
    statusBar()->showMessage(failed == 0 ? QString("Reconstruction completed.")
                                         : QString("Reconstruction finished: %1 of %2 images failed.")
                                               .arg(failed)
                                               .arg(total));
    show_information(nullptr, "Message",
                     stage_outcome_text("Patch generation done.", "Patch generation", failed, total, "images",
                                        "on the console"));
  });
  if (!ended) statusBar()->showMessage("Reconstruction failed.");
}

void Morvane::on_actionSynchron_triggered() {
  if (m_stageRunning) return;
  const bool ended = run_guarded(this, [&] {
    BatchSegDialog dialog(this);
    QStringList files;
    QString folder;
    int x = 0, y = 0, z = 0;
    const bool accepted = run_stage_dialog(*this, dialog) == QDialog::Accepted;
    if (accepted) dialog.GetSettings(files, folder, x, y, z);
    m_localTraceFiles = files;
    m_localTraceFolder = folder;
    if (!accepted) {
      statusBar()->showMessage("Local tracing cancelled.");
      return;
    }
    if (files.isEmpty()) {
      statusBar()->showMessage(local_tracing_status({}));
      show_information(nullptr, "Message", local_tracing_report({}));
      return;
    }
    // Without a folder the results would land in the file-system root.
    if (folder.isEmpty()) {
      statusBar()->showMessage(kNothingTracedNoFolder);
      show_warning(this, "Message", kNothingTracedNoFolder);
      return;
    }
    // The dock runs the batch behind its busy dialog and tells the status.
    statusBar()->showMessage("local tracing....");
    const RaisedWhileAlive running(m_stageRunning);
    Q_EMIT synsperate_signal(files, folder, x, y, z);
  });
  if (!ended) statusBar()->showMessage("Local tracing failed.");
}

void Morvane::on_actionTracing_triggered() {
  // The run uses the one JointParam block: a second run may not start beside it.
  if (m_stageRunning) return;
  const bool ended = run_guarded(this, [&] {
    BatchTraceDialog dialog(this);
    if (run_stage_dialog(*this, dialog) != QDialog::Accepted) {
      statusBar()->showMessage("long-range tracing cancelled.");
      return;
    }
    QStringList files;
    QString saveFolder, inputFolder, startPoints;
    dialog.GetSettings(files, saveFolder, inputFolder, startPoints);
    if (files.isEmpty()) {
      statusBar()->showMessage(kNoPatchFiles);
      show_information(nullptr, "Message", kNoPatchFiles);
      return;
    }
    // Without a folder the results would land in the file-system root.
    if (saveFolder.isEmpty()) {
      statusBar()->showMessage(kNothingTracedNoFolder);
      show_warning(this, "Message", kNothingTracedNoFolder);
      return;
    }
    std::vector<std::string> names;
    for (const QString& file : files) names.push_back(file.toStdString());
    const std::string input = inputFolder.toStdString(), output = saveFolder.toStdString(),
                      seeds = startPoints.toStdString();
    auto run = m_runLongRange ? m_runLongRange : run_long_range;

    statusBar()->showMessage("long-range tracing....");
    RunReport report;
    const std::exception_ptr failure =
        RunStageWork("Long range tracing", "Tracing the patches into one reconstruction...",
                     [&] { run(input, output, names, seeds, report); });
    if (failure) std::rethrow_exception(failure);
    if (long_range_traced(report)) std::cout << "Merge done." << std::endl;
    const LongRangeOutcome outcome = long_range_outcome(files, report, startPoints);
    for (const QString& line : outcome.failures) std::cout << line.toStdString() << std::endl;
    statusBar()->showMessage(outcome.status);
    if (outcome.warning) {
      show_warning(this, "Message", outcome.text);
    } else {
      show_information(nullptr, "Message", outcome.text);
    }
  });
  if (!ended) statusBar()->showMessage("long-range tracing failed.");
  // Nothing receives it; it tells of every end of the action.
  Q_EMIT merge_signal();
}

void Morvane::SegmentImage_slot(QString path) {
  if (m_stageRunning) return;
  const bool ended = run_guarded(this, [&] {
    statusBar()->showMessage("segmenting....");
#ifdef QUILLMOSS_WITH_SEGMENTATION
    const QString folder = m_chooseSaveFolder
                               ? m_chooseSaveFolder()
                               : QFileDialog::getExistingDirectory(this, tr("Select save directory"), "./",
                                                                   QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
      statusBar()->showMessage("segmentation cancelled: no save folder was chosen.");
      return;
    }
    auto segment = std::make_shared<WeakSegment>();
    if (m_prepareSegmenter) m_prepareSegmenter(*segment);
    segment->SetImagePathList({path.toStdString()});
    segment->SetSavePath(true, folder.toStdString());
    const auto start = std::chrono::steady_clock::now();
    const std::exception_ptr failure =
        RunStageWork("Segmentation", "Segmenting the image...", [segment] { segment->Run(); });
    if (failure) std::rethrow_exception(failure);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "seg use time: " << elapsed << " ms" << std::endl;
    const std::vector<std::string> outputs = segment->GetOutputPathList();
    if (outputs.empty()) {
      statusBar()->showMessage("segmentation failed: no result was written (see the console).");
      return;
    }
    LoadFiles({QString::fromStdString(outputs.front())});
    statusBar()->showMessage("segmentation completed.");
#else
    (void)path;
    statusBar()->showMessage("segmentation is not built into this program.");
#endif
  });
  if (!ended) statusBar()->showMessage("segmentation failed.");
}

void Morvane::on_actionFine_tune_Module_triggered() {
  const QString program = QSettings("Quillmoss", "Quillmoss").value("fineTuneProgram").toString();
  const QFileInfo info(program);
  // Only a program file, started directly: the setting is never handed to a shell.
  if (program.isEmpty() || !info.isFile() || !info.isExecutable()) {
    show_warning(this, "Message",
                 QString("The fine-tuning program \"%1\" is not an executable file. Set its path as "
                         "\"fineTuneProgram\" in the Quillmoss settings.")
                     .arg(program));
    return;
  }
  QProcess::startDetached(info.absoluteFilePath(), {});
}
