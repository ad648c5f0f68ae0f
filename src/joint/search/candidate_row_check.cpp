/*
 * Turns the leading elements of a candidate row, and its target element on request, into indices
 * that lie inside the set. Each bound comes from the list the previous index selects: trees, then
 * that tree's branches, then that branch's points, so the order of the checks matters. The first
 * element that fails ends the call through fail_row, so a returned place holds -1 only for an
 * unchecked target.
 */
#include "joint/search/candidate_row_check.h"

#include <cmath>
#include <sstream>

#include "joint/joint.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// An element as an index below `limit`, or -1 when it is no such index.
int index_below(const std::vector<double>& row, std::size_t element, std::size_t limit) {
  if (element >= row.size()) return -1;
  const double v = row[element];
  // Tested as a double, because converting a NaN or an oversized value to int is undefined. A
  // fraction is cut off: 2.7 gives 2.
  if (!std::isfinite(v) || v < 0.0 || v >= static_cast<double>(limit)) return -1;
  return static_cast<int>(v);
}

[[noreturn]] void fail_row(const std::vector<double>& row, const char* where) {
  std::ostringstream line;
  line << red << where << ": candidate row (";
  for (std::size_t j = 0; j < row.size(); ++j) line << (j > 0 ? ", " : "") << row[j];
  line << ") names no place of the set" << reset << "\n";
  fail_stage(line.str());
}

}  // namespace

candidate_place checked_candidate_place(const Joint& joint, const std::vector<double>& row, bool check_target,
                                        const char* where) {
  candidate_place place;
  const auto& phy_trees = joint.skel.phy_trees;
  place.tree = index_below(row, 0, phy_trees.size());
  if (place.tree < 0) fail_row(row, where);
  const auto& branches = phy_trees[static_cast<std::size_t>(place.tree)].branches;
  place.branch = index_below(row, 1, branches.size());
  if (place.branch < 0) fail_row(row, where);
  const auto points = static_cast<std::size_t>(branches[static_cast<std::size_t>(place.branch)].pts.cols());
  place.point = index_below(row, 2, points);
  if (place.point < 0) fail_row(row, where);
  if (check_target) {
    place.target = index_below(row, 5, joint.trees.size());
    if (place.target < 0) fail_row(row, where);
  }
  return place;
}
