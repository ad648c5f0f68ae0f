#pragma once
// What the window tells the user after a long-range run that returned: done
// only when every listed patch file was read or found empty (a resumed run
// reads none) and every result file written; then the trees the run wrote,
// and why a result file holds none.

#include <QString>
#include <QStringList>

struct RunReport;

struct LongRangeOutcome {
  bool complete = false;  // no patch file failed: the done text
  bool warning = false;   // result files are missing: a warning, not a done box
  QString text;           // the box
  QString status;         // the status bar
  // One console line per listed patch file that failed, with its reason: the
  // box sends the user there, and a missing file says nothing on its own.
  QStringList failures;
};

// `names` are the patch file names as listed (x_y_z.swc); `startPoints` the
// start-point file of the run (empty when none was chosen).
LongRangeOutcome long_range_outcome(const QStringList& names, const RunReport& report, const QString& startPoints);

// True when the run traced something: a saved state or a patch that was read.
bool long_range_traced(const RunReport& report);
