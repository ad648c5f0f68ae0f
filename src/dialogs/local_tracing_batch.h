#pragma once
// The local-tracing batch of the window: one Reconstruction traces every
// chosen cluster-point file into the save folder, and the user is told how
// the batch ended.

#include <QString>
#include <QStringList>

class QWidget;

struct LocalTracingOutcome {
  int total = 0;
  int failed = 0;
};

// Traces the files in order for an image of x * y * z voxels. A file that
// fails is counted and the batch goes on; a file whose name does not end in
// "_GMMResult.swc" is not a cluster-point file: it fails with that reason and
// nothing is written for it. An empty list traces nothing (and leaves
// "error.txt" of the last batch alone). Touches no widget.
LocalTracingOutcome run_local_tracing_batch(const QStringList& files, const QString& saveFolder, int x, int y,
                                            int z);

// The closing text of a batch: "Local tracing done." when every file was
// traced, else how many failed and where the reasons are.
QString local_tracing_report(const LocalTracingOutcome& outcome);
// The status-bar text of a batch, agreeing with its closing text.
QString local_tracing_status(const LocalTracingOutcome& outcome);

// Runs the batch on a worker thread behind a busy dialog over `parent`. A
// failure of the batch itself is rethrown.
LocalTracingOutcome trace_local_batch(QWidget* parent, const QStringList& files, const QString& saveFolder, int x,
                                      int y, int z);
