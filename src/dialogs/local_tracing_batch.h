#pragma once
// The local-tracing batch of the window: one Reconstruction traces every
// chosen cluster-point file into the save folder, and the user is told how
// the batch ended.

#include <QString>
#include <QStringList>

struct LocalTracingOutcome {
  int total = 0;
  int failed = 0;
};

// Traces the files in order for an image of x * y * z voxels. A file that
// fails is counted and the batch goes on. An empty list traces nothing (and
// leaves "error.txt" of the last batch alone).
LocalTracingOutcome run_local_tracing_batch(const QStringList& files, const QString& saveFolder, int x, int y,
                                            int z);

// The closing text of a batch: "Local tracing done." when every file was
// traced, else how many failed and where the reasons are.
QString local_tracing_report(const LocalTracingOutcome& outcome);

// Runs the batch and shows its closing box titled "Message".
void trace_local_batch(const QStringList& files, const QString& saveFolder, int x, int y, int z);
