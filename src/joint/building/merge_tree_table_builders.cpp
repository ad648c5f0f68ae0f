// SWC table to branch lists. Rows of the table are labelled in place: row 1
// the branch (or interval), row 5 the point index within it, and for the
// clipped form row 6 the tree and row 0 the branch's index in its list. A
// checked table has ids 1..N in preorder, so id p lies in column p - 1.

#include <algorithm>
#include <sstream>
#include <utility>

#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

using Run = std::pair<Eigen::Index, Eigen::Index>;  // first and last column

// Maximal stretches of columns whose id minus parent id is 1.
std::vector<Run> cut_runs(const Eigen::MatrixXd& table) {
  std::vector<Run> runs;
  const Eigen::Index n = table.cols();
  Eigen::Index start = 0;
  for (Eigen::Index c = 1; c <= n; ++c) {
    if (c == n || table(0, c) - table(6, c) != 1.0) {
      runs.emplace_back(start, c - 1);
      start = c;
    }
  }
  return runs;
}

branch branch_of_columns(const Eigen::MatrixXd& table, Eigen::Index s, Eigen::Index e) {
  branch b;
  b.pts = table.block(2, s, 3, e - s + 1);
  return b;
}

Eigen::Index parent_column(const Eigen::MatrixXd& table, Eigen::Index c) {
  return static_cast<Eigen::Index>(table(6, c)) - 1;
}

}  // namespace

void Merge_Tree::build_tree_structure(Eigen::MatrixXd& table, std::vector<branch>& out) {
  check_swc_table(table);
  out.clear();
  std::vector<Eigen::Index> single_points;
  for (const Run& run : cut_runs(table)) {
    const Eigen::Index s = run.first;
    const Eigen::Index e = run.second;
    if (s == e) {
      single_points.push_back(s);
      continue;
    }
    branch b = branch_of_columns(table, s, e);
    const int index = static_cast<int>(out.size());
    b.branch_id = index;
    for (Eigen::Index c = s; c <= e; ++c) {
      table(1, c) = index;
      table(5, c) = static_cast<double>(c - s);
    }
    if (table(6, s) != -1.0) {
      const Eigen::Index p = parent_column(table, s);
      if (std::binary_search(single_points.begin(), single_points.end(), p))
        fail_stage(error_in_line(310, "Merge_Tree::build_tree_structure"));
      b.head_tail_info[0] = {static_cast<int>(table(1, p)), static_cast<int>(table(5, p))};
    }
    out.push_back(std::move(b));
  }
}

void Merge_Tree::build_tree_structure2(Eigen::MatrixXd& table, std::vector<std::vector<branch>>& out,
                                       std::vector<Eigen::Vector3d> box) {
  if (box.size() < 2) {
    std::ostringstream line;
    line << red << "patch box of " << box.size() << " corners in Merge_Tree::build_tree_structure2" << reset
         << "\n";
    fail_stage(line.str());
  }
  check_swc_table(table);
  out.clear();
  auto inside = [&](Eigen::Index c) {
    for (int k = 0; k < 3; ++k) {
      const double v = table(2 + k, c);
      if (v < box[0][k] || v > box[1][k]) return false;
    }
    return true;
  };

  // Inside intervals of every run; a run's last column never belongs to one.
  std::vector<Run> intervals;
  for (const Run& run : cut_runs(table)) {
    if (run.first == run.second) continue;
    Eigen::Index open = -1;
    for (Eigen::Index c = run.first; c < run.second; ++c) {
      if (inside(c)) {
        if (open == -1) open = c;
      } else if (open != -1) {
        intervals.emplace_back(open, c - 1);
        open = -1;
      }
      if (c == run.second - 1 && open != -1) intervals.emplace_back(open, c);
    }
  }
  intervals.erase(std::remove_if(intervals.begin(), intervals.end(),
                                 [](const Run& r) { return r.first == r.second; }),
                  intervals.end());

  table.row(1).setConstant(-1.0);
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    const Eigen::Index s = intervals[k].first;
    const Eigen::Index e = intervals[k].second;
    branch b = branch_of_columns(table, s, e);
    const bool root = table(6, s) == -1.0;
    const Eigen::Index p = root ? -1 : parent_column(table, s);
    std::size_t t = 0;
    if (root || table(1, p) == -1.0) {
      b.branch_id = 0;
      t = out.size();
      out.emplace_back();
    } else {
      t = static_cast<std::size_t>(table(6, p));
      b.head_tail_info[0] = {static_cast<int>(table(0, p)), static_cast<int>(table(5, p))};
      b.branch_id = static_cast<int>(out[t].size());
    }
    const int index_in_list = b.branch_id;
    out[t].push_back(std::move(b));
    for (Eigen::Index c = s; c <= e; ++c) {
      table(1, c) = static_cast<double>(k);
      table(5, c) = static_cast<double>(c - s);
      table(6, c) = static_cast<double>(t);
      table(0, c) = index_in_list;
    }
  }
}
