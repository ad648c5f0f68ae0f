#pragma once
// What the window tells the user after a long-range run that returned: done
// only when every listed patch file was read (a resumed run reads none) and
// every result file written.

#include <QString>
#include <QStringList>

struct RunReport;

struct LongRangeOutcome {
  bool complete = false;  // nothing failed: the plain done text
  bool warning = false;   // result files are missing: a warning, not a done box
  QString text;
};

// `names` are the patch file names as listed (x_y_z.swc).
LongRangeOutcome long_range_outcome(const QStringList& names, const RunReport& report);
