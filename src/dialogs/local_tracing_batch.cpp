#include "dialogs/local_tracing_batch.h"

#include <exception>
#include <iostream>
#include <string>

#include <QFileInfo>

#include "dialogs/stage_messages.h"
#include "localtrace/reconstruction.h"

LocalTracingOutcome run_local_tracing_batch(const QStringList& files, const QString& saveFolder, int x, int y,
                                            int z) {
  LocalTracingOutcome outcome;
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

void trace_local_batch(const QStringList& files, const QString& saveFolder, int x, int y, int z) {
  const LocalTracingOutcome outcome = run_local_tracing_batch(files, saveFolder, x, y, z);
  show_information(nullptr, "Message", local_tracing_report(outcome));
}
