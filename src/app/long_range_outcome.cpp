/*
 * Turns a run's report into the box text, the status line and the console lines. Three cases are
 * tried in turn: result files that could not be written, a resumed run, and otherwise a match of
 * each listed name against the report's grid cells. The first two return early, so per-file
 * failures and tree counts appear only in the third. There, failed files alone decide whether the
 * run is complete; empty files only add a line.
 */
#include "app/long_range_outcome.h"

#include <map>
#include <string>

#include <QFileInfo>

#include "pipeline/pipe_line.h"

namespace {

// Zero takes the singular: 0 gives "no tree", 1 gives "1 tree", 3 gives "3 trees".
QString count_of(int n, const QString& one, const QString& many) {
  if (n == 0) return "no " + one;
  return QString("%1 %2").arg(n).arg(n == 1 ? one : many);
}

}  // namespace

bool long_range_traced(const RunReport& report) { return report.resumed || report.patches_read() > 0; }

LongRangeOutcome long_range_outcome(const QStringList& names, const RunReport& report, const QString& startPoints) {
  LongRangeOutcome outcome;
  // Tested before the resumed case, so a resumed run that could not write its files warns too.
  if (!report.files_failed.empty()) {
    outcome.warning = true;
    outcome.text = QString("Long range tracing failed: %1 result files could not be written. The reasons are on "
                           "the console.")
                       .arg(report.files_failed.size());
    outcome.status = "long-range tracing failed: result files could not be written.";
    return outcome;
  }
  // A resumed run reads a saved state, not the listed patch files.
  if (report.resumed) {
    outcome.complete = true;
    outcome.text = "Long range tracing done.";
    outcome.status = "long-range tracing completed.";
    return outcome;
  }
  // The report speaks of grid cells; a listed file counts as read (or empty)
  // only when its cell was.
  std::map<std::string, const PatchOutcome*> cells;
  // The map points into report.patches, which must stay unchanged while it is used. If two patches
  // share a name, the later one wins.
  for (const PatchOutcome& patch : report.patches) cells[patch.name] = &patch;
  int failed = 0, empties = 0;
  for (const QString& name : names) {
    // Directory and last suffix are dropped to get the cell name: "out/1_2_3.swc" looks up
    // "1_2_3".
    const auto cell = cells.find(QFileInfo(name).completeBaseName().toStdString());
    // Empty is tested before read, so an empty patch is never counted as failed, whatever its read
    // flag says.
    if (cell != cells.end() && cell->second->empty) {
      ++empties;
    } else if (cell == cells.end() || !cell->second->read) {
      ++failed;
      const QString why = cell == cells.end() ? QString("its name is not a cell of the patch grid")
                                              : QString::fromStdString(cell->second->reason);
      outcome.failures << QString("patch file %1 failed: %2").arg(name, why.isEmpty() ? QString("not read") : why);
    }
  }
  const int total = static_cast<int>(names.size());
  // An empty list of names has no failures and so counts as complete.
  outcome.complete = failed == 0;

  // A negative count means there is no number to report; one of them is enough to leave the whole
  // sentence out.
  const bool counted = report.result_trees >= 0 && report.main_tree_files >= 0;
  const QString written = counted ? QString("%1 in res.swc, %2 in res/.")
                                        .arg(count_of(report.result_trees, "tree", "trees"))
                                        .arg(count_of(report.main_tree_files, "main tree", "main trees"))
                                  : QString();
  QStringList lines;
  if (outcome.complete) {
    lines << (counted ? "Long range tracing done: " + written : QString("Long range tracing done."));
    outcome.status = "long-range tracing completed.";
  } else {
    lines << QString("Long range tracing finished: %1 of %2 patch files failed. The reasons are on the console.")
                 .arg(failed)
                 .arg(total);
    // Here the sentence starts a line of its own, so "no tree in res.swc" becomes "No tree in
    // res.swc"; a leading digit stays as it is.
    if (counted) lines << written.left(1).toUpper() + written.mid(1);
    outcome.status = QString("long-range tracing finished: %1 of %2 patch files failed.").arg(failed).arg(total);
  }
  if (empties > 0)
    lines << QString("%1 of %2 patch files are empty: 9 points or fewer lie inside their regions (the console "
                     "names them).")
                 .arg(empties)
                 .arg(total);
  // Only an exact 0 brings this hint and the next; a negative count brings neither.
  if (report.result_trees == 0) lines << "res.swc holds trees of 20 points or more only, and every joined tree is shorter.";
  if (report.main_tree_files == 0) {
    lines << (startPoints.isEmpty()
                  ? QString("No main tree was chosen at the region border. A start-point file (x y z of a point on "
                            "each main tree) chooses them.")
                  : QString("No main tree was chosen from the start-point file: each of its points must lie nearest "
                            "to a tree of its own."));
  }
  outcome.text = lines.join("\n");
  return outcome;
}
