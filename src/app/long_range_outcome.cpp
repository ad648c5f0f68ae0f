#include "app/long_range_outcome.h"

#include <set>
#include <string>

#include <QFileInfo>

#include "dialogs/stage_messages.h"
#include "pipeline/pipe_line.h"

LongRangeOutcome long_range_outcome(const QStringList& names, const RunReport& report) {
  LongRangeOutcome outcome;
  if (!report.files_failed.empty()) {
    outcome.warning = true;
    outcome.text = QString("Long range tracing failed: %1 result files could not be written. The reasons are on "
                           "the console.")
                       .arg(report.files_failed.size());
    return outcome;
  }
  // A resumed run reads a saved state, not the listed patch files.
  if (report.resumed) {
    outcome.complete = true;
    outcome.text = "Long range tracing done.";
    return outcome;
  }
  // The report speaks of grid cells; a listed file counts as read only when
  // its cell was.
  std::set<std::string> read;
  for (const PatchOutcome& patch : report.patches)
    if (patch.read) read.insert(patch.name);
  int failed = 0;
  for (const QString& name : names)
    if (read.count(QFileInfo(name).completeBaseName().toStdString()) == 0) ++failed;
  outcome.complete = failed == 0;
  outcome.text = stage_outcome_text("Long range tracing done.", "Long range tracing", failed,
                                    static_cast<int>(names.size()), "patch files", "on the console");
  return outcome;
}
