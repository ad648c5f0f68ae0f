/*
 * Runs one Reconstruction over a list of files, counts the failures and turns the counts into user
 * texts. trace_local_batch is the entry for the window: it puts run_local_tracing_batch behind a
 * busy dialog and hands back its outcome, from which the report and status functions build their
 * wording. A bad file costs one count, while a failure outside the per-file handling ends the
 * batch.
 */
#include "dialogs/local_tracing_batch.h"

#include <exception>
#include <iostream>
#include <string>

#include <QFileInfo>

#include "dialogs/busy_run_dialog.h"
#include "dialogs/stage_messages.h"
#include "localtrace/reconstruction.h"

namespace {

const char* const kClusterSuffix = "_GMMResult.swc";

} // namespace

LocalTracingOutcome run_local_tracing_batch(const QStringList& files, const QString& saveFolder, int x, int y,
                                            int z) {
  LocalTracingOutcome outcome;
  // Has to come before the Reconstruction is made, since making one empties "error.txt".
  if (files.isEmpty()) return outcome;
  std::cout << x << " " << y << " " << z << std::endl;
  Reconstruction run;  // empties "error.txt": it holds this batch's failures only
  const std::string save = saveFolder.toStdString();
  const std::string outputRoot = save + "/";
  for (const QString& file : files) {
    ++outcome.total;
    const QFileInfo info(file);
    std::cout << outputRoot << " " << info.fileName().toStdString() << " " << info.absolutePath().toStdString() + "/"
              << std::endl;
    // The stem is the name less the suffix: another name would send the
    // driver after a file nobody chose.
    if (!info.fileName().endsWith(kClusterSuffix)) {
      const std::string why = file.toStdString() + " local tracing failed: not a cluster-point file";
      std::cout << why << std::endl;
      run.record(why);
      ++outcome.failed;
      continue;
    }
    // Stays false when trace_file throws, so a thrown failure and a returned one are counted at
    // the same place, once per file.
    bool traced = false;
    try {
      traced = run.trace_file(file.toStdString(), save, x, y, z);
    } catch (const std::exception& error) {
      // The file's failure must not end the batch.
      std::cout << file.toStdString() << " local tracing failed: " << error.what() << std::endl;
    }
    if (!traced) ++outcome.failed;
  }
  return outcome;
}

QString local_tracing_report(const LocalTracingOutcome& outcome) {
  if (outcome.total == 0) return "No cluster-point files were chosen: nothing was traced.";
  return stage_outcome_text("Local tracing done.", "Local tracing", outcome.failed, outcome.total, "files",
                            "on the console and in \"error.txt\"");
}

QString local_tracing_status(const LocalTracingOutcome& outcome) {
  // Tested first because an empty batch also has failed == 0 and would otherwise read as
  // completed.
  if (outcome.total == 0) return "No cluster-point files were chosen: nothing was traced.";
  if (outcome.failed == 0) return "Local tracing completed.";
  return QString("Local tracing finished: %1 of %2 files failed.").arg(outcome.failed).arg(outcome.total);
}

LocalTracingOutcome trace_local_batch(QWidget* parent, const QStringList& files, const QString& saveFolder, int x,
                                      int y, int z) {
  LocalTracingOutcome outcome;
  const std::exception_ptr failure =
      run_behind_busy_dialog(parent, "Patch tracing", "Tracing the cluster-point files...",
                             [&] { outcome = run_local_tracing_batch(files, saveFolder, x, y, z); });
  // Brings the failure to the calling thread, where the caller can catch it; the counts are lost
  // with it.
  if (failure) std::rethrow_exception(failure);
  return outcome;
}
